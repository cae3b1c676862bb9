// QUELT.INI on a Windows disk. What the user is told of the store (its
// steps, what the new file keeps, where the record goes in place, how long
// a held file is waited for) is the manual's "queltcfg.exe for Windows",
// under DOS; here is why it is built so.
//
// The rename is MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH, one step that leaves the old settings or the new
// record; ReplaceFileW is not one step under wine. The flush of the directory
// after it may fail without failing the store: Windows itself cannot flush
// a directory, and only wine makes that an fsync of it.
//
// The record goes in place only where the rename would lose something the
// new file cannot be given: an owner, access list or integrity label other
// than the ones a new file gets there, alternate data streams, or a
// reparse point, which the rename would replace; and where no new file can
// be had for a reason that leaves the old one to write over: a directory that
// lets the user write QUELT.INI but add no file, or a full disk where the
// record fits in the room the old file holds. In place keeps all of that
// but cannot promise the old settings if the write fails halfway. Any other
// failure fails the store. A name with other hard links loses only itself
// to the new file, as on POSIX.
//
// The store plans, and looks again just before the rename or the write in
// place: a file that another run or program put under the name meanwhile
// is planned for again (file_replaced), as on POSIX.
//
// A held file is waited for by making again each call that meets QUELT.INI
// and is refused for a sharing or a lock violation. At the store an
// access-denied is made again too: the start found the file writable, so it
// is held open (Windows refuses the rename over an open file so, whatever
// it shares) or pending deletion. At the start an access-denied is final,
// as it is for an access list that refuses the user. A close of the console
// stops a wait at once (stop_waiting_for_a_held_file).
//
// The open only finds out whether the record could be stored, so that a
// refusal comes before the first question; nothing is made or kept open
// until the store, which looks at the file again as it is then.
//
// QUELT.INI's own full path must fit MAX_PATH; the new file's name, eight
// longer, is given in the \\?\ form, which has no such limit.
#include "platform/platform.h"
#include "platform/windows/settings_storage.h"
#include "platform/store_rules.h"

#include <windows.h>
#include <aclapi.h>
#include <string.h>

namespace {

// A call refused for a held file is made again after each pause, for
// held_file_wait_ms from the first refusal (store_rules.h).
const DWORD held_file_pause_ms = 50;

const DWORD attributes_carried_over =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Held by a store from its start to its end, and for good by a way out of
// the process; the store's result for that way out.
SRWLOCK store_lock = SRWLOCK_INIT;
int store_result = -1;

// Set by a close of the console, which Windows follows with the end of the
// process: a wait for a held file would only be cut off.
volatile LONG stop_waiting = 0;

// Whether the start found QUELT.INI there and writable: an access-denied
// at the store is then a held file's.
bool found_writable = false;

const WCHAR long_form[] = L"\\\\?\\";        // \\?\ before a drive
const WCHAR long_unc_form[] = L"\\\\?\\UNC";  // \\?\UNC before a share's \server
const size_t long_form_room = sizeof long_unc_form / sizeof long_unc_form[0];

WCHAR target_path[MAX_PATH];  // QUELT.INI, in full
WCHAR directory_path[MAX_PATH];  // the directory it is in
// The new file beside it, in the long form: QUELT.INI's path, ".~" and
// the letters.
WCHAR new_path[long_form_room + MAX_PATH + 2 + new_name_letters];

// One wait for a held file, at the start or at the store: five seconds
// from the first refusal.
struct HeldFileWait {
    bool access_denied_too;  // at the store of a file that the start found writable
    ULONGLONG deadline;      // 0 until the first refusal
};

// After a call that failed: true, once a pause is over, where it was
// refused for a held file and the wait goes on; false where the failure
// is final, with the call's error kept.
bool worth_another_try(HeldFileWait &wait)
{
    const DWORD error = GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION
                      || (wait.access_denied_too && error == ERROR_ACCESS_DENIED);
    if (!held || stop_waiting)
        return false;
    const ULONGLONG now = GetTickCount64();
    if (wait.deadline == 0)
        wait.deadline = now + held_file_wait_ms;
    if (now >= wait.deadline)
        return false;
    const ULONGLONG left = wait.deadline - now;
    Sleep(left < held_file_pause_ms ? (DWORD)left : held_file_pause_ms);
    SetLastError(error);
    return !stop_waiting;
}

bool find_the_paths(const char *name)
{
    WCHAR wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide, MAX_PATH) == 0)
        return false;
    WCHAR *file_part = nullptr;
    const DWORD length = GetFullPathNameW(wide, MAX_PATH, target_path, &file_part);
    if (length == 0 || length >= MAX_PATH || file_part == nullptr)
        return false;
    const size_t directory_length = (size_t)(file_part - target_path);
    for (size_t i = 0; i < directory_length; ++i)
        directory_path[i] = target_path[i];
    directory_path[directory_length] = L'\0';
    return true;
}

// Puts in new_path the name beside QUELT.INI, QUELT.INI.~XXXXXX: letters
// of one case, for a file system blind to case, mixed (store_rules.h) from
// the performance counter, which differs from call to call.
void make_new_name(int attempt)
{
    static const WCHAR letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint8_t noise[new_name_letters];
    mix_new_name_bytes(noise, (uint64_t)now.QuadPart, (uint32_t)GetCurrentProcessId(), attempt);
    size_t length = 0;
    const WCHAR *c = target_path;
    // A path in the long form already stays as it is; a share's \\server
    // becomes \\?\UNC\server.
    const bool long_already = c[0] == L'\\' && c[1] == L'\\' && c[2] == L'?' && c[3] == L'\\';
    if (!long_already) {
        const bool share = c[0] == L'\\' && c[1] == L'\\';
        for (const WCHAR *f = share ? long_unc_form : long_form; *f != L'\0'; ++f)
            new_path[length++] = *f;
        if (share)
            ++c;
    }
    for (; *c != L'\0'; ++c)
        new_path[length++] = *c;
    new_path[length++] = L'.';
    new_path[length++] = L'~';
    for (uint8_t byte : noise)
        new_path[length++] = letters[byte % (sizeof letters / sizeof letters[0] - 1)];
    new_path[length] = L'\0';
}

// Named streams beyond the file's own data. A file system that keeps none
// (FAT, or wine's view of a Linux one) reports none, or fails to list.
bool has_alternate_streams()
{
    WIN32_FIND_STREAM_DATA stream;
    const HANDLE search = FindFirstStreamW(target_path, FindStreamInfoStandard, &stream, 0);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    bool others = false;
    do {
        const WCHAR *unnamed = L"::$DATA";
        const WCHAR *a = stream.cStreamName;
        const WCHAR *b = unnamed;
        while (*a != L'\0' && *a == *b) {
            ++a;
            ++b;
        }
        others = others || *a != *b;
    } while (!others && FindNextStreamW(search, &stream));
    FindClose(search);
    return others;
}

// Opens QUELT.INI, where the plan or the second look finds it, with the
// waits for a held file; an access that asks for no data of the file is
// refused by no holder's sharing.
HANDLE open_the_file(DWORD access, DWORD share, HeldFileWait &wait)
{
    HANDLE file;
    while ((file = CreateFileW(target_path, access, share, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr))
               == INVALID_HANDLE_VALUE
           && worth_another_try(wait)) {
    }
    return file;
}

bool read_identity(HANDLE file, FileIdentity &identity)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information))
        return false;
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh,
                information.nFileIndexLow};
    return true;
}

bool same_file(const FileIdentity &a, const FileIdentity &b)
{
    return a.volume == b.volume && a.index_high == b.index_high && a.index_low == b.index_low;
}

// What a rename must give the new file to lose nothing that decides who
// may do what with it: its owner, its access list and its integrity label.
const SECURITY_INFORMATION security_compared =
    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;

DWORD read_security(HANDLE file, PSID &owner, PACL &access_list, PACL &label,
                    PSECURITY_DESCRIPTOR &security)
{
    return GetSecurityInfo(file, SE_FILE_OBJECT, security_compared, &owner, nullptr,
                           &access_list, &label, &security);
}

// The old file's identity, its room on the disk, and its owner, access list
// and label, to be compared with the new file's. Where the user may not
// read those, the file has an access list of its own, and the rename may
// not replace it; the identity is then read through an open that asks for
// nothing more. False where the file cannot be looked at.
bool look_at_the_file(Target &target, HeldFileWait &wait)
{
    HANDLE file = open_the_file(READ_CONTROL | FILE_READ_ATTRIBUTES, share_all, wait);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        target.may_rename = false;
        file = open_the_file(FILE_READ_ATTRIBUTES, share_all, wait);
    }
    if (file == INVALID_HANDLE_VALUE)
        return false;
    FILE_STANDARD_INFO standard;
    const bool looked = read_identity(file, target.file)
                        && GetFileInformationByHandleEx(file, FileStandardInfo, &standard,
                                                        sizeof standard);
    if (looked)
        target.room = (uint64_t)standard.AllocationSize.QuadPart;
    if (looked && target.may_rename)
        target.may_rename = read_security(file, target.owner, target.access_list, target.label,
                                          target.security)
                            == ERROR_SUCCESS;
    CloseHandle(file);
    return looked;
}

bool is_protected(PSECURITY_DESCRIPTOR security)
{
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision;
    return GetSecurityDescriptorControl(security, &control, &revision)
           && (control & SE_DACL_PROTECTED);
}

bool same_entries(PACL a, PACL b)
{
    ACL_SIZE_INFORMATION size_a, size_b;
    if (a == nullptr || b == nullptr)
        return a == b;
    if (!GetAclInformation(a, &size_a, sizeof size_a, AclSizeInformation)
        || !GetAclInformation(b, &size_b, sizeof size_b, AclSizeInformation)
        || size_a.AceCount != size_b.AceCount)
        return false;
    for (DWORD i = 0; i < size_a.AceCount; ++i) {
        void *entry_a;
        void *entry_b;
        if (!GetAce(a, i, &entry_a) || !GetAce(b, i, &entry_b))
            return false;
        const WORD length = ((ACE_HEADER *)entry_a)->AceSize;
        if (((ACE_HEADER *)entry_b)->AceSize != length || memcmp(entry_a, entry_b, length) != 0)
            return false;
    }
    return true;
}

// Looks at QUELT.INI as it is now and finds whether a rename may replace
// it; false where the store cannot go on: no such directory, a directory or a
// read-only file of that name, or a file that cannot be looked at.
bool plan_the_store(Target &target, HeldFileWait &wait)
{
    target = Target{};
    DWORD attributes;
    while ((attributes = GetFileAttributesW(target_path)) == INVALID_FILE_ATTRIBUTES
           && worth_another_try(wait)) {
    }
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    target.exists = true;
    target.attributes = attributes;
    if (target.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
        return false;
    target.may_rename = !(target.attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                        && !has_alternate_streams();
    return look_at_the_file(target, wait);
}

bool write_all(HANDLE file, const uint8_t *bytes, uint16_t count)
{
    DWORD done = 0;
    while (done < count) {
        DWORD written = 0;
        if (!WriteFile(file, bytes + done, count - done, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

// Closes the handle whatever else fails; the error kept is the first
// failure's.
bool write_flush_and_close(HANDLE file, const uint8_t *bytes, uint16_t count, bool cut)
{
    const bool stored = write_all(file, bytes, count) && (!cut || SetEndOfFile(file))
                        && FlushFileBuffers(file);
    const DWORD error = GetLastError();
    const bool closed = CloseHandle(file);
    if (!stored)
        SetLastError(error);
    return closed && stored;
}

HANDLE create_new_file(const Target &target)
{
    const DWORD attributes = target.attributes & attributes_carried_over;
    for (int attempt = 0; attempt < tries_for_a_new_name; ++attempt) {
        make_new_name(attempt);
        const HANDLE file = CreateFileW(new_path, GENERIC_WRITE | READ_CONTROL, 0, nullptr, CREATE_NEW,
                                        attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

// A full disk where the record fits in the room the old file holds on it:
// written over the old file, it needs no more.
bool full_but_fits(const Target &target, uint16_t count, DWORD error)
{
    return (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) && target.exists
           && count <= target.room;
}

// Why the new file could not be made: in place where the directory refuses the
// user a new file but the old one may be written, or where the disk is full
// but the record fits the old file; any other error fails the store.
Outcome after_creation_error(const Target &target, uint16_t count, DWORD error)
{
    return (target.exists && error == ERROR_ACCESS_DENIED) || full_but_fits(target, count, error)
               ? Outcome::not_by_renaming
               : Outcome::failed;
}

bool same_owner(PSID a, PSID b)
{
    return a == nullptr || b == nullptr ? a == b : EqualSid(a, b) != FALSE;
}

// True when the new file's owner, access list and label, the ones its maker
// and its directory give it, are the old file's: where the old one belongs to
// another, has access entries set on the file itself or is kept from
// inheriting, or has a label of its own, they differ.
bool same_security(const Target &target, HANDLE file)
{
    if (!target.exists)
        return true;
    PSECURITY_DESCRIPTOR security = nullptr;
    PSID owner = nullptr;
    PACL list = nullptr;
    PACL label = nullptr;
    if (read_security(file, owner, list, label, security) != ERROR_SUCCESS)
        return false;
    const bool same = same_owner(target.owner, owner)
                      && is_protected(target.security) == is_protected(security)
                      && same_entries(target.access_list, list) && same_entries(target.label, label);
    LocalFree(security);
    return same;
}

// The second look, just before the rename: QUELT.INI is still the file the
// plan found, or still no file. An open that asks for no data, refused by
// no holder's sharing, and closed again, as Windows refuses the rename over
// an open file.
Outcome look_again(const Target &target, HeldFileWait &wait)
{
    const HANDLE file = open_the_file(FILE_READ_ATTRIBUTES, share_all, wait);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            return Outcome::failed;
        return target.exists ? Outcome::file_replaced : Outcome::done;
    }
    FileIdentity now;
    const bool read = read_identity(file, now);
    CloseHandle(file);
    if (!read)
        return Outcome::failed;
    return target.exists && same_file(now, target.file) ? Outcome::done : Outcome::file_replaced;
}

// Each try after a wait looks again first: the holder waited for may have
// replaced the file meanwhile.
Outcome rename_over_the_old_file(const Target &target, HeldFileWait &wait)
{
    for (;;) {
        const Outcome looked = look_again(target, wait);
        if (looked != Outcome::done)
            return looked;
        if (MoveFileExW(new_path, target_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return Outcome::done;
        if (!worth_another_try(wait))
            return Outcome::failed;
    }
}

void sync_directory()
{
    const HANDLE directory = CreateFileW(directory_path, GENERIC_WRITE, share_all, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE)
        return;
    FlushFileBuffers(directory);
    CloseHandle(directory);
}

// The record goes over the old file once it is opened and found the
// planned one: the second look is the handle that writes.
Outcome write_in_place(const Target &target, const uint8_t *bytes, uint16_t count,
                       HeldFileWait &wait)
{
    const HANDLE file = open_the_file(GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, wait);
    if (file == INVALID_HANDLE_VALUE)
        return Outcome::failed;
    FileIdentity opened;
    const bool read = read_identity(file, opened);
    if (!read || !same_file(opened, target.file)) {
        CloseHandle(file);
        return read ? Outcome::file_replaced : Outcome::failed;
    }
    return write_flush_and_close(file, bytes, count, true) ? Outcome::done : Outcome::failed;
}

Outcome failed_with_new_file(Outcome outcome)
{
    DeleteFileW(new_path);
    return outcome;
}

// Everything on the old file is closed before the rename, or Windows
// would refuse it.
Outcome rename_new_file(const Target &target, const uint8_t *bytes, uint16_t count,
                        HeldFileWait &wait)
{
    const HANDLE file = create_new_file(target);
    if (file == INVALID_HANDLE_VALUE)
        return after_creation_error(target, count, GetLastError());
    if (!same_security(target, file)) {
        CloseHandle(file);
        return failed_with_new_file(Outcome::not_by_renaming);
    }
    if (!write_flush_and_close(file, bytes, count, false))
        return failed_with_new_file(full_but_fits(target, count, GetLastError())
                                        ? Outcome::not_by_renaming
                                        : Outcome::failed);
    const Outcome renamed = rename_over_the_old_file(target, wait);
    if (renamed != Outcome::done)
        return failed_with_new_file(renamed);
    sync_directory();
    return Outcome::done;
}

// The one place that chooses how the record is written: by the rename
// where the plan found that it loses nothing the look can see, and in
// place where it would, or where the new file cannot be had for a reason
// that leaves the old one to write over, or gets another owner, access
// list or label.
Outcome write_the_record(const Target &target, const uint8_t *bytes, uint16_t count,
                         HeldFileWait &wait)
{
    if (!target.may_rename)
        return write_in_place(target, bytes, count, wait);
    const Outcome renamed = rename_new_file(target, bytes, count, wait);
    if (renamed == Outcome::not_by_renaming)
        return write_in_place(target, bytes, count, wait);
    return renamed;
}

}  // namespace

int file_open_keeping_contents(const char *name)
{
    Target target;
    HeldFileWait wait = {false, 0};
    if (!find_the_paths(name) || !plan_the_store(target, wait))
        return -1;
    LocalFree(target.security);
    HANDLE probe;
    if (target.exists) {
        probe = open_the_file(GENERIC_WRITE, share_all, wait);
        found_writable = probe != INVALID_HANDLE_VALUE;
    } else {
        // The directory must take a new file; this one goes again at its
        // close.
        make_new_name(0);
        probe = CreateFileW(new_path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    }
    if (probe == INVALID_HANDLE_VALUE)
        return -1;
    CloseHandle(probe);
    return 0;
}

// Another run's store, or another program, may replace the file between
// the plan and the rename: the store is planned again from the name as it
// is then, with one wait for a held file however many plans it takes.
int file_store_and_close(int handle, const uint8_t *bytes, uint16_t count)
{
    if (handle != 0)
        return -1;
    AcquireSRWLockExclusive(&store_lock);
    HeldFileWait wait = {found_writable, 0};
    Outcome outcome = Outcome::file_replaced;
    for (int plan = 0; plan < most_plans && outcome == Outcome::file_replaced; ++plan) {
        Target target;
        outcome = plan_the_store(target, wait) ? write_the_record(target, bytes, count, wait)
                                               : Outcome::failed;
        LocalFree(target.security);
    }
    store_result = outcome == Outcome::done ? 0 : -1;
    ReleaseSRWLockExclusive(&store_lock);
    return store_result;
}

int file_close_unchanged(int handle)
{
    return handle == 0 ? 0 : -1;
}

int wait_for_the_store()
{
    AcquireSRWLockExclusive(&store_lock);
    return store_result;
}

void stop_waiting_for_a_held_file()
{
    InterlockedExchange(&stop_waiting, 1);
}
