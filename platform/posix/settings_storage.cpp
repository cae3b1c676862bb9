// QUELT.INI on a POSIX file system.
//
// The store writes the record to a new file beside the one it replaces and
// puts that in its place in one step (put_in_place), so the file holds the
// old settings or the new record, however the run ends and whenever: a
// failing call leaves the old file and removes the new one, and a kill
// leaves at most a stray file under a name no later run opens again.
// Nothing is made or written before the store, so a run that ends earlier
// leaves the directory as it was.
//
// The open only works out where the record will go and whether it can go
// there, so that a refusal comes before the first question. A QUELT.INI that
// is a symlink is followed, and the file it names is replaced in its own
// directory: the link stays a link. Anything but a regular file is refused
// without being opened (a FIFO would block the open, a device would swallow
// the record).
#include "platform/platform.h"
#include "platform/posix/console.h"
#include "platform/posix/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// As the kernel allows when it resolves a path.
const int most_links_followed = 40;
const int tries_for_a_new_name = 100;

enum class Way { rename_new_file, write_in_place };

// Where the record goes: the file `name` in the directory `directory`.
struct Target {
    int directory;
    char name[NAME_MAX + 1];
    bool exists;
    struct stat old;  // the file to replace, when it exists
    Way way;
    int in_place;     // the old file, open for the write in place
    const char *given_name;
};

Target target = {-1, "", false, {}, Way::rename_new_file, -1, ""};

int open_directory(int at, const char *path)
{
    return openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Splits a path into the directory it names a file in and the file's name,
// and moves `target` there. False when it names no file (ends in '/').
bool move_to(const char *path)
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
bool link_may_be_followed(const struct stat &link)
{
    struct stat folder;
    if (fstat(target.directory, &folder) != 0)
        return false;
    const bool shared_sticky = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared_sticky || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

// Follows the links from `name` to the file they end at, which need not
// exist yet; sets target.exists and target.old.
bool find_the_file(const char *name)
{
    target.directory = open_directory(AT_FDCWD, ".");
    if (target.directory < 0 || !move_to(name))
        return false;
    for (int links = 0;; ++links) {
        if (fstatat(target.directory, target.name, &target.old, AT_SYMLINK_NOFOLLOW) != 0) {
            target.exists = false;
            return errno == ENOENT;
        }
        target.exists = true;
        if (!S_ISLNK(target.old.st_mode))
            return S_ISREG(target.old.st_mode);
        if (links == most_links_followed || !link_may_be_followed(target.old))
            return false;
        char link[PATH_MAX];
        const ssize_t length = readlinkat(target.directory, target.name, link, sizeof link);
        if (length <= 0 || (size_t)length >= sizeof link)
            return false;
        link[length] = '\0';
        if (!move_to(link))
            return false;
    }
}

// Renaming over a file in a sticky directory needs the file or the
// directory to be the user's (root may do it anyway).
bool may_rename_over_the_file()
{
    struct stat folder;
    if (faccessat(target.directory, ".", W_OK | X_OK, AT_EACCESS) != 0
        || fstat(target.directory, &folder) != 0)
        return false;
    const uid_t user = geteuid();
    return !target.exists || !(folder.st_mode & S_ISVTX) || user == 0
           || target.old.st_uid == user || folder.st_uid == user;
}

// Decides how the store will go, or refuses.
bool plan_the_store(const char *name)
{
    if (!find_the_file(name))
        return false;
    // A file its user made read-only is not replaced.
    if (target.exists && faccessat(target.directory, target.name, W_OK, AT_EACCESS) != 0)
        return false;
    if (may_rename_over_the_file()) {
        target.way = Way::rename_new_file;
        return true;
    }
    if (!target.exists)
        return false;
    target.way = Way::write_in_place;
    target.in_place = openat(target.directory, target.name,
                             O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened;
    return target.in_place >= 0 && fstat(target.in_place, &opened) == 0
           && S_ISREG(opened.st_mode);
}

void forget_the_target()
{
    if (target.in_place >= 0)
        close(target.in_place);
    if (target.directory >= 0)
        close(target.directory);
    target.in_place = -1;
    target.directory = -1;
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
    const char *base = strrchr(target.given_name, '/');
    base = base == nullptr ? target.given_name : base + 1;
    size_t length = 0;
    name[length++] = '.';
    for (; *base != '\0' && length < 32; ++base)
        name[length++] = *base;
    name[length++] = '.';
    for (unsigned char byte : noise)
        name[length++] = letters[byte % (sizeof letters - 1)];
    name[length] = '\0';
}

int create_new_file(char *name)
{
    // The old file's bits come later; until then nobody else may open it.
    const mode_t mode = target.exists ? 0600 : 0666;
    for (int attempt = 0; attempt < tries_for_a_new_name; ++attempt) {
        make_new_name(name, attempt);
        int fd;
        do
            fd = openat(target.directory, name,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The owner and group go first, as far as the user may give them: changing
// them would clear set-id bits set before.
bool take_over_the_old_file(int fd)
{
    if (!target.exists)
        return true;
    if (fchown(fd, target.old.st_uid, target.old.st_gid) != 0)
        fchown(fd, (uid_t)-1, target.old.st_gid);
    return fchmod(fd, target.old.st_mode & 07777) == 0;
}

// Puts the new file in the old one's place in one step. Where the old file
// exists the two names are exchanged and the old file, now under the new
// name, is removed: a plain rename over an existing file makes ext4 write
// the new file's data out first (its safeguard for programs that replace a
// file by renaming), a flush that costs more than the rest of the run and
// that the store does not ask for. A kill between the exchange and the
// removal leaves the old settings in a stray file that no run opens again.
// A file system that cannot exchange names gets the plain rename.
bool put_in_place(const char *new_name)
{
    if (target.exists && renameat2(target.directory, new_name, target.directory, target.name,
                                   RENAME_EXCHANGE) == 0) {
        unlinkat(target.directory, new_name, 0);
        return true;
    }
    return renameat(target.directory, new_name, target.directory, target.name) == 0;
}

int store_by_renaming(const uint8_t *bytes, uint16_t count)
{
    char new_name[48];
    const int fd = create_new_file(new_name);
    if (fd < 0)
        return -1;
    const bool written = take_over_the_old_file(fd) && write_all(fd, bytes, count);
    const bool closed = close(fd) == 0;
    if (written && closed && put_in_place(new_name))
        return 0;
    unlinkat(target.directory, new_name, 0);
    return -1;
}

// The directory takes no new file, so the record goes over the old one.
// This cannot promise what the rename does: a write or cut that fails
// halfway, a kill or a power cut between the write and the cut, leave the
// new record over the start of the old settings. What can be done is done:
// signals wait, the size is known before anything is written, and a lock
// keeps a second run's store from mixing with this one.
int store_in_place(const uint8_t *bytes, uint16_t count)
{
    const int fd = target.in_place;
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !write_all(fd, bytes, count))
        return -1;
    if (st.st_size > count && ftruncate(fd, count) != 0)
        return -1;
    return 0;
}

}  // namespace

int file_open_keeping_contents(const char *name)
{
    target.given_name = name;
    if (plan_the_store(name))
        return 0;
    forget_the_target();
    return -1;
}

// What the program has shown so far goes out first: a failure to show it
// (a closed pipe) must end the run before the new record is stored. The
// signals that would end the run wait from there to the end of the store,
// and a signal held there ends it as soon as the file is one or the other.
int file_store_and_close(int handle, const uint8_t *bytes, uint16_t count)
{
    if (handle != 0 || target.directory < 0)
        return -1;
    flush_console_output();
    block_signals();
    int stored = target.way == Way::rename_new_file ? store_by_renaming(bytes, count)
                                                    : store_in_place(bytes, count);
    if (target.in_place >= 0 && close(target.in_place) != 0)
        stored = -1;
    target.in_place = -1;
    forget_the_target();
    unblock_signals();
    return stored;
}

int file_close_unchanged(int handle)
{
    if (handle != 0 || target.directory < 0)
        return -1;
    forget_the_target();
    return 0;
}
