// The file calls of the store in the test build (fault_shim.h), each
// written down on standard error as one line, "CALL NAME..." with the
// files it names: QUELT.INI, "new" for the new file beside it, "folder"
// for its folder. QUELT_FAULT="CALL N ERROR [TIMES]" makes the Nth call of
// CALL fail with the Windows error ERROR (decimal), TIMES calls in a row
// (1 unless given); a failing call writes "failed" after its line and does
// nothing, but for CloseHandle, which closes and then reports the failure.
// A call that the system itself refuses (for a file held by another
// program, say) writes "refused CALL ERROR" after its line.
//
// QUELT_REPLACE="CALL N NAME" renames the file NAME over QUELT.INI, both in
// the current folder, as the Nth call of CALL begins, as another run's
// store or another program may in that moment; it writes "replaced NAME",
// or "replace failed ERROR" where the system refuses.
//
// QUELT_OLD_SECURITY="owner SID" or "label SID" makes GetSecurityInfo
// report of QUELT.INI that owner, or a mandatory label of that integrity
// level, as Windows would of such a file: wine keeps no labels, and shows
// as a file's owner its Unix owner, whom its access list names too.
//
// QUELT_CONSOLE_EVENT="EVENT CALL N" delivers the console control event
// EVENT (CTRL_C_EVENT 0, CTRL_BREAK_EVENT 1, CTRL_CLOSE_EVENT 2) as the Nth
// call of CALL begins, as Windows does: the program's handler runs on a
// thread of its own while the call goes on, and where it returns, the
// system's default ends the process with STATUS_CONTROL_C_EXIT (wine
// cannot deliver the event to a console it was attached to).
#include "platform/windows/process.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

struct Fault {
    char call[64];
    int first;
    DWORD error;
    int times;
};

Fault fault() 
{
    Fault f = {"", 0, 0, 1};
    const char *text = getenv("QUELT_FAULT");
    if (text != nullptr)
        sscanf(text, "%63s %d %lu %d", f.call, &f.first, &f.error, &f.times);
    return f;
}

DWORD WINAPI deliver_console_event(void *event)
{
    on_console_event((DWORD)(ULONG_PTR)event);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void console_event_at(const char *call, int number)
{
    char named[64] = "";
    unsigned long event = 0;
    int at = 0;
    const char *text = getenv("QUELT_CONSOLE_EVENT");
    if (text == nullptr || sscanf(text, "%lu %63s %d", &event, named, &at) != 3
        || strcmp(named, call) != 0 || at != number)
        return;
    fprintf(stderr, "console event %lu\n", event);
    fflush(stderr);
    CloseHandle(CreateThread(nullptr, 0, deliver_console_event, (void *)(ULONG_PTR)event, 0, nullptr));
}

void replace_at(const char *call, int number)
{
    char named[64] = "";
    char name[MAX_PATH] = "";
    int at = 0;
    const char *text = getenv("QUELT_REPLACE");
    if (text == nullptr || sscanf(text, "%63s %d %259s", named, &at, name) != 3
        || strcmp(named, call) != 0 || at != number)
        return;
    if (MoveFileExA(name, "QUELT.INI", MOVEFILE_REPLACE_EXISTING))
        fprintf(stderr, "replaced %s\n", name);
    else
        fprintf(stderr, "replace failed %lu\n", GetLastError());
    fflush(stderr);
}

// The name a path is written down by.
void name_of(LPCWSTR path, char *name, size_t size)
{
    const WCHAR *slash = wcsrchr(path, L'\\');
    const WCHAR *base = slash == nullptr ? path : slash + 1;
    if (*base == L'\0')
        snprintf(name, size, "folder");
    else if (wcsstr(base, L".~") != nullptr)
        snprintf(name, size, "new");
    else
        snprintf(name, size, "%ls", base);
}

// The handles the store opened, and the names of what they are on.
struct Opened {
    HANDLE handle;
    char name[64];
};
Opened opened[16];

const char *name_of(HANDLE handle)
{
    for (const Opened &o : opened)
        if (o.handle == handle)
            return o.name;
    return "?";
}

// Writes the call down; true when it is to fail, and then the error is set.
bool traced(const char *call, const char *first, const char *second = nullptr)
{
    static int counts[32];
    static const char *calls[32];
    int index = 0;
    while (index < 31 && calls[index] != nullptr && strcmp(calls[index], call) != 0)
        ++index;
    calls[index] = call;
    const int number = ++counts[index];
    console_event_at(call, number);
    replace_at(call, number);
    const Fault f = fault();
    const bool fails = strcmp(f.call, call) == 0 && number >= f.first && number < f.first + f.times;
    fprintf(stderr, "%s %s%s%s%s\n", call, first, second ? " " : "", second ? second : "",
            fails ? " failed" : "");
    fflush(stderr);
    if (fails)
        SetLastError(f.error);
    return fails;
}

// Where the system refused the call: written down, the error kept.
void note_refusal(const char *call, bool refused)
{
    if (!refused)
        return;
    const DWORD error = GetLastError();
    fprintf(stderr, "refused %s %lu\n", call, error);
    fflush(stderr);
    SetLastError(error);
}

}  // namespace

#undef CreateFileW
HANDLE WINAPI shim_CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                               DWORD disposition, DWORD flags, HANDLE templ)
{
    char name[64];
    name_of(path, name, sizeof name);
    if (traced("CreateFileW", name))
        return INVALID_HANDLE_VALUE;
    const HANDLE handle = CreateFileW(path, access, share, sa, disposition, flags, templ);
    note_refusal("CreateFileW", handle == INVALID_HANDLE_VALUE);
    if (handle != INVALID_HANDLE_VALUE)
        for (Opened &o : opened)
            if (o.handle == nullptr) {
                o.handle = handle;
                snprintf(o.name, sizeof o.name, "%s", name);
                break;
            }
    return handle;
}

BOOL WINAPI shim_WriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED o)
{
    return !traced("WriteFile", name_of(file)) && WriteFile(file, bytes, count, written, o);
}

BOOL WINAPI shim_SetEndOfFile(HANDLE file)
{
    return !traced("SetEndOfFile", name_of(file)) && SetEndOfFile(file);
}

BOOL WINAPI shim_FlushFileBuffers(HANDLE file)
{
    return !traced("FlushFileBuffers", name_of(file)) && FlushFileBuffers(file);
}

BOOL WINAPI shim_CloseHandle(HANDLE handle)
{
    const bool fails = traced("CloseHandle", name_of(handle));
    for (Opened &o : opened)
        if (o.handle == handle)
            o.handle = nullptr;
    const BOOL closed = CloseHandle(handle);
    if (fails)
        SetLastError(fault().error);
    return closed && !fails;
}

BOOL WINAPI shim_MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    char a[64], b[64];
    name_of(from, a, sizeof a);
    name_of(to, b, sizeof b);
    if (traced("MoveFileExW", a, b))
        return FALSE;
    const BOOL moved = MoveFileExW(from, to, flags);
    note_refusal("MoveFileExW", !moved);
    return moved;
}

BOOL WINAPI shim_DeleteFileW(LPCWSTR path)
{
    char name[64];
    name_of(path, name, sizeof name);
    return !traced("DeleteFileW", name) && DeleteFileW(path);
}

DWORD WINAPI shim_GetFileAttributesW(LPCWSTR path)
{
    char name[64];
    name_of(path, name, sizeof name);
    if (traced("GetFileAttributesW", name))
        return INVALID_FILE_ATTRIBUTES;
    const DWORD attributes = GetFileAttributesW(path);
    note_refusal("GetFileAttributesW", attributes == INVALID_FILE_ATTRIBUTES);
    return attributes;
}

BOOL WINAPI shim_GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information)
{
    return !traced("GetFileInformationByHandle", name_of(file))
           && GetFileInformationByHandle(file, information);
}

BOOL WINAPI shim_GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind,
                                              LPVOID information, DWORD size)
{
    return !traced("GetFileInformationByHandleEx", name_of(file))
           && GetFileInformationByHandleEx(file, kind, information, size);
}

DWORD WINAPI shim_GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what,
                                  PSID *owner, PSID *group, PACL *dacl, PACL *sacl,
                                  PSECURITY_DESCRIPTOR *sd)
{
    if (traced("GetSecurityInfo", name_of(handle)))
        return fault().error;
    const DWORD result = GetSecurityInfo(handle, type, what, owner, group, dacl, sacl, sd);
    char kind[16] = "";
    char sid_text[128] = "";
    PSID sid = nullptr;
    const char *text = getenv("QUELT_OLD_SECURITY");
    if (result != ERROR_SUCCESS || text == nullptr
        || sscanf(text, "%15s %127s", kind, sid_text) != 2
        || strcmp(name_of(handle), "QUELT.INI") != 0 || !ConvertStringSidToSidA(sid_text, &sid))
        return result;
    // The SID stays for the rest of the run, as the descriptor's parts do.
    if (strcmp(kind, "owner") == 0 && (what & OWNER_SECURITY_INFORMATION))
        *owner = sid;
    static union {
        ACL list;
        char room[128];
    } label;
    if (strcmp(kind, "label") == 0 && (what & LABEL_SECURITY_INFORMATION)
        && InitializeAcl(&label.list, sizeof label, ACL_REVISION)
        && AddMandatoryAce(&label.list, ACL_REVISION, 0, SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, sid))
        *sacl = &label.list;
    return result;
}

DWORD WINAPI shim_SetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what,
                                  PSID owner, PSID group, PACL dacl, PACL sacl)
{
    if (traced("SetSecurityInfo", name_of(handle)))
        return fault().error;
    return SetSecurityInfo(handle, type, what, owner, group, dacl, sacl);
}
