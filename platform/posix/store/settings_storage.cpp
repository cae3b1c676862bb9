// QUELT.INI on a POSIX file system.
//
// The store writes the record to a new file beside the one it replaces,
// syncs it, renames it over QUELT.INI and syncs the directory; only then is
// the record reported stored. So the file holds the old settings or the new
// record, however the run ends and whenever the power goes: a failing call
// leaves the old file and removes the new one, a signal removes it too, and
// a SIGKILL leaves at most a stray under a name no later run opens again.
// Nothing is made or written before the store, so a run that ends earlier
// leaves the directory as it was.
//
// The open only works out where the record will go and whether it can go
// there, so that a refusal comes before the first question; the store works
// it out again from the name as it is then, so that a file replaced,
// removed or re-pointed in the meantime is not written behind the user's
// back. A QUELT.INI that is a symlink is followed, and the file it names is
// replaced in its own directory: the link stays a link. Anything but a
// regular file is refused without being opened (a FIFO would block the
// open, a device would swallow the record).
#include "platform/platform.h"
#include "platform/posix/store/settings_storage.h"
#include "platform/posix/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace {

// As the kernel allows when it resolves a path.
const int most_links_followed = 40;
const int tries_for_a_new_name = 100;
// The lock of a write in place is asked for this often, this far apart:
// five seconds in all.
const int lock_tries = 250;
const long lock_pause_ns = 20000000;

enum class Way {
    rename_new_file,
    write_in_place,   // the directory takes no new file, or renames none
    create_directly,  // no file yet, in a directory that renames none
};

// What the store needs to know of a file or a directory.
struct Facts {
    mode_t mode;
    uid_t uid;
    gid_t gid;
    dev_t device;
    ino_t inode;
    uint64_t attributes;  // STATX_ATTR_*
};

// Where the record goes: the file `name` in the directory `directory`.
struct Target {
    int directory = -1;  // O_PATH
    char name[NAME_MAX + 1] = "";
    bool exists = false;
    Facts file = {};  // the file to replace, when it exists
    Way way = Way::rename_new_file;
};

const char *given_name = "";

// The new file while it is being made, for remove_unfinished_file.
volatile sig_atomic_t unfinished_directory = -1;
char unfinished_name[48];

bool look_at(int at, const char *name, int flags, Facts &facts)
{
    struct statx st;
    if (statx(at, name, flags, STATX_BASIC_STATS, &st) != 0)
        return false;
    facts.mode = st.stx_mode;
    facts.uid = st.stx_uid;
    facts.gid = st.stx_gid;
    facts.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    facts.inode = st.stx_ino;
    facts.attributes = st.stx_attributes & st.stx_attributes_mask;
    return true;
}

int open_directory(int at, const char *path)
{
    return openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Splits a path into the directory it names a file in and the file's name,
// and moves `target` there. False when it names no file (ends in '/').
bool move_to(Target &target, const char *path)
{
    const char *slash = strrchr(path, '/');
    const char *name = slash == nullptr ? path : slash + 1;
    const size_t length = strlen(name);
    if (length == 0 || length > NAME_MAX)
        return false;
    if (slash != nullptr) {
        char folder[PATH_MAX];
        const size_t folder_length = slash == path ? 1 : (size_t)(slash - path);
        if (folder_length >= sizeof folder)
            return false;
        memcpy(folder, path, folder_length);
        folder[folder_length] = '\0';
        const int next = open_directory(target.directory, folder);
        if (next < 0)
            return false;
        close(target.directory);
        target.directory = next;
    }
    memcpy(target.name, name, length + 1);
    return true;
}

// The rule of the kernel's protected_symlinks, applied whatever that
// setting says: in a sticky directory that others may write to, a link is
// followed only when it belongs to the user or to the directory's owner.
// Otherwise anyone could make the program replace any file its user may
// write.
bool link_may_be_followed(const Target &target, const Facts &link)
{
    Facts folder;
    if (!look_at(target.directory, "", AT_EMPTY_PATH, folder))
        return false;
    const bool shared_sticky = (folder.mode & S_ISVTX) && (folder.mode & S_IWOTH);
    return !shared_sticky || link.uid == geteuid() || link.uid == folder.uid;
}

// Follows the links from `name` to the file they end at, which need not
// exist yet; sets target.exists and target.file.
bool find_the_file(Target &target, const char *name)
{
    target.directory = open_directory(AT_FDCWD, ".");
    if (target.directory < 0 || !move_to(target, name))
        return false;
    for (int links = 0;; ++links) {
        if (!look_at(target.directory, target.name, AT_SYMLINK_NOFOLLOW, target.file)) {
            target.exists = false;
            return errno == ENOENT;
        }
        target.exists = true;
        if (!S_ISLNK(target.file.mode))
            return S_ISREG(target.file.mode);
        if (links == most_links_followed || !link_may_be_followed(target, target.file))
            return false;
        char link[PATH_MAX];
        const ssize_t length = readlinkat(target.directory, target.name, link, sizeof link);
        if (length <= 0 || (size_t)length >= sizeof link)
            return false;
        link[length] = '\0';
        if (!move_to(target, link))
            return false;
    }
}

// Renaming over a file in a sticky directory needs the file or the
// directory to be the user's (root may do it anyway). A directory marked
// append-only takes new files but renames and removes none.
bool may_rename_over_the_file(const Target &target, const Facts &folder)
{
    if (faccessat(target.directory, ".", W_OK | X_OK, AT_EACCESS) != 0
        || (folder.attributes & STATX_ATTR_APPEND))
        return false;
    const uid_t user = geteuid();
    return !target.exists || !(folder.mode & S_ISVTX) || user == 0 || target.file.uid == user
           || folder.uid == user;
}

// Decides how the store will go, or refuses.
bool plan_the_store(Target &target, const char *name)
{
    Facts folder;
    if (!find_the_file(target, name) || !look_at(target.directory, "", AT_EMPTY_PATH, folder))
        return false;
    if (target.exists) {
        // A file its user made read-only, append-only or immutable is not
        // replaced.
        if ((target.file.attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE))
            || faccessat(target.directory, target.name, W_OK, AT_EACCESS) != 0)
            return false;
    }
    if (may_rename_over_the_file(target, folder)) {
        target.way = Way::rename_new_file;
        return true;
    }
    if (target.exists) {
        target.way = Way::write_in_place;
        return true;
    }
    // No file, and a directory that may take one but renames none.
    target.way = Way::create_directly;
    return (folder.attributes & STATX_ATTR_APPEND)
           && faccessat(target.directory, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

bool write_all(int fd, const uint8_t *bytes, uint16_t count)
{
    uint16_t done = 0;
    while (done < count) {
        const ssize_t n = pwrite(fd, bytes + done, count - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done = (uint16_t)(done + n);
    }
    return true;
}

// Returns once the bytes written to `fd` are on the disk.
bool sync_data(int fd)
{
    int result;
    do
        result = fdatasync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// The directory entry itself is on the disk once the directory is synced;
// a directory that cannot be opened for reading is synced with its whole
// file system, through a file in it.
void sync_directory(const Target &target, int file_in_it)
{
    const int folder = openat(target.directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        syncfs(file_in_it);
        return;
    }
    fsync(folder);
    close(folder);
}

// A hidden name after the file's own, with six random letters: a stray
// left by a killed run is never opened again, it only takes its name.
void make_new_name(char *name, int attempt)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char noise[6];
    if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != (ssize_t)sizeof noise) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        unsigned long mixed = (unsigned long)now.tv_nsec * 2654435761u + (unsigned long)getpid() * 40503u
                              + (unsigned long)attempt * 977u;
        for (unsigned char &byte : noise) {
            byte = (unsigned char)mixed;
            mixed = mixed / 251 + (unsigned long)now.tv_sec;
        }
    }
    const char *base = strrchr(given_name, '/');
    base = base == nullptr ? given_name : base + 1;
    size_t length = 0;
    name[length++] = '.';
    for (; *base != '\0' && length < 32; ++base)
        name[length++] = *base;
    name[length++] = '.';
    for (unsigned char byte : noise)
        name[length++] = letters[byte % (sizeof letters - 1)];
    name[length] = '\0';
}

// The name is known to the signal handlers before the file exists, so that
// a signal at any moment of its making takes it away again.
int create_new_file(const Target &target)
{
    // The old file's bits come later; until then nobody else may open it.
    const mode_t mode = target.exists ? 0600 : 0666;
    for (int attempt = 0; attempt < tries_for_a_new_name; ++attempt) {
        make_new_name(unfinished_name, attempt);
        __atomic_signal_fence(__ATOMIC_SEQ_CST);  // the name before the flag
        unfinished_directory = target.directory;
        int fd;
        do
            fd = openat(target.directory, unfinished_name,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0)
            return fd;
        unfinished_directory = -1;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

void remove_new_file()
{
    const int directory = unfinished_directory;
    unfinished_directory = -1;
    unlinkat(directory, unfinished_name, 0);
}

bool listed(const char *list, ssize_t length, const char *name)
{
    for (const char *entry = list; entry < list + length; entry += strlen(entry) + 1)
        if (strcmp(entry, name) == 0)
            return true;
    return false;
}

// Gives the new file exactly the old one's extended attributes, its ACL
// among them. One that the new file already has as it is, such as the
// security label the system gave it, is left alone. False where that cannot
// be done: then nothing of what the user set may be lost by a rename.
bool take_over_extended_attributes(const char *old_file, int fd)
{
    char old_names[4096];
    char new_names[4096];
    ssize_t old_length = listxattr(old_file, old_names, sizeof old_names);
    ssize_t new_length = flistxattr(fd, new_names, sizeof new_names);
    // A file system without extended attributes has none to lose.
    if (old_length < 0 && errno == ENOTSUP)
        old_length = 0;
    if (new_length < 0 && errno == ENOTSUP)
        new_length = 0;
    if (old_length < 0 || new_length < 0)
        return false;
    for (const char *name = new_names; name < new_names + new_length; name += strlen(name) + 1)
        if (!listed(old_names, old_length, name) && fremovexattr(fd, name) != 0)
            return false;
    for (const char *name = old_names; name < old_names + old_length; name += strlen(name) + 1) {
        char value[4096];
        char now[4096];
        const ssize_t length = getxattr(old_file, name, value, sizeof value);
        if (length < 0)
            return false;
        if (fgetxattr(fd, name, now, sizeof now) == length && memcmp(now, value, (size_t)length) == 0)
            continue;
        if (fsetxattr(fd, name, value, (size_t)length, 0) != 0)
            return false;
    }
    return true;
}

// The new file gets what the user set on the old one: the owner and group
// as far as the user may give them (first, as changing them clears set-id
// bits), the extended attributes, then the permission bits. A file system
// that keeps no modes refuses the change but already shows the same bits.
// False where something would be lost.
bool take_over_the_old_file(const Target &target, int fd)
{
    const int old = openat(target.directory, target.name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (old < 0)
        return false;
    char old_file[40];
    snprintf(old_file, sizeof old_file, "/proc/self/fd/%d", old);
    Facts opened;
    const Facts &wanted = target.file;
    bool kept = look_at(old, "", AT_EMPTY_PATH, opened) && opened.device == wanted.device
                && opened.inode == wanted.inode;
    if (kept) {
        if (fchown(fd, wanted.uid, wanted.gid) != 0 && fchown(fd, (uid_t)-1, wanted.gid) != 0) {
            // Neither is the user's to give: the new file stays the user's own.
        }
        kept = take_over_extended_attributes(old_file, fd);
    }
    close(old);
    if (!kept)
        return false;
    struct stat now;
    return fchmod(fd, wanted.mode & 07777) == 0
           || (fstat(fd, &now) == 0 && (now.st_mode & 07777) == (wanted.mode & 07777));
}

int store_in_place(const Target &target, const uint8_t *bytes, uint16_t count);

// The signals wait only while the name changes hands: a sync may take long,
// and a signal during it ends the run with the new file taken away.
int store_by_renaming(const Target &target, const uint8_t *bytes, uint16_t count)
{
    const int fd = create_new_file(target);
    if (fd < 0)
        return -1;
    if (target.exists && !take_over_the_old_file(target, fd)) {
        close(fd);
        remove_new_file();
        return store_in_place(target, bytes, count);
    }
    if (!write_all(fd, bytes, count) || !sync_data(fd)) {
        close(fd);
        remove_new_file();
        return -1;
    }
    block_signals();
    const bool renamed =
        renameat(target.directory, unfinished_name, target.directory, target.name) == 0;
    if (renamed)
        unfinished_directory = -1;
    unblock_signals();
    if (!renamed) {
        close(fd);
        remove_new_file();
        return -1;
    }
    // From here on QUELT.INI is the new record, whatever fails.
    sync_directory(target, fd);
    close(fd);
    return 0;
}

// Another program's lock is waited out for a while, with the signals free,
// so that the quit key still ends the run.
bool lock(int fd)
{
    const struct timespec pause = {0, lock_pause_ns};
    for (int attempt = 0; attempt < lock_tries; ++attempt) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        nanosleep(&pause, nullptr);
    }
    return false;
}

// The directory takes no new file, or renames none, so the record goes over
// the old one. This cannot promise what the rename does: a write or cut
// that fails halfway, a kill or a power cut between the write and the cut,
// leave the new record over the start of the old settings. What can be done
// is done: the file is the one planned, signals wait while it is written,
// a lock keeps a second run's store from mixing with this one, and the
// record is synced before it is reported stored.
int store_in_place(const Target &target, const uint8_t *bytes, uint16_t count)
{
    const int fd = openat(target.directory, target.name,
                          O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    bool stored = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == target.file.device
                  && st.st_ino == target.file.inode && lock(fd);
    if (stored) {
        block_signals();
        stored = write_all(fd, bytes, count) && (st.st_size <= count || ftruncate(fd, count) == 0);
        unblock_signals();
    }
    stored = stored && sync_data(fd);
    return close(fd) == 0 && stored ? 0 : -1;
}

// A directory that renames nothing removes nothing either: once made, the
// file stays, so it is made and written while the signals wait.
int create_in_place(const Target &target, const uint8_t *bytes, uint16_t count)
{
    block_signals();
    const int fd = openat(target.directory, target.name,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    bool stored = fd >= 0 && write_all(fd, bytes, count);
    unblock_signals();
    if (fd < 0)
        return -1;
    stored = stored && sync_data(fd);
    if (stored)
        sync_directory(target, fd);
    return close(fd) == 0 && stored ? 0 : -1;
}

}  // namespace

int file_open_keeping_contents(const char *name)
{
    given_name = name;
    Target target;
    const bool can_store = plan_the_store(target, name);
    if (target.directory >= 0)
        close(target.directory);
    return can_store ? 0 : -1;
}

int file_store_and_close(int handle, const uint8_t *bytes, uint16_t count)
{
    if (handle != 0)
        return -1;
    Target target;
    int stored = -1;
    if (plan_the_store(target, given_name)) {
        switch (target.way) {
        case Way::rename_new_file:
            stored = store_by_renaming(target, bytes, count);
            break;
        case Way::write_in_place:
            stored = store_in_place(target, bytes, count);
            break;
        case Way::create_directly:
            stored = create_in_place(target, bytes, count);
            break;
        }
    }
    if (target.directory >= 0)
        close(target.directory);
    return stored;
}

int file_close_unchanged(int handle)
{
    return handle == 0 ? 0 : -1;
}

void remove_unfinished_file()
{
    if (unfinished_directory >= 0)
        unlinkat(unfinished_directory, unfinished_name, 0);
}
