// Where the record goes. A QUELT.INI that is a symlink is followed, and the
// file it names is replaced in its own directory: the link stays a link.
// Links are followed only where the kernel would follow them itself.
// A name that differs from QUELT.INI only in case, such as quelt.ini, is the
// file, and keeps its own name; two such names are refused.
// Anything but a regular file is refused without being opened (a FIFO would
// block the open, a device would swallow the record).
#include "platform/posix/linux/store/target.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/stat.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// As the kernel allows when it resolves a path.
const int most_links_followed = 40;
// statfs's ST_NOSYMFOLLOW, which glibc 2.36 does not define: a mount on
// which the kernel follows no link.
const unsigned long follows_no_links = 0x2000;

// Opened for reading where the user may read it, so that the one
// descriptor serves the listing (take_the_name_in_its_case) and the sync
// after the rename (settings_storage.cpp) too; otherwise for its path alone
// (O_PATH), which then lists nothing and syncs nothing (EBADF).
int open_directory(int at, const char *path)
{
    const int fd = openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES)
        return fd;
    return openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The routines that hold a path of PATH_MAX bytes are kept out of line and
// called only where there is such a path, so that the plan of a bare name,
// the usual one, runs in a frame that stays on the stack's first page
// rather than pay a page fault for each buffer it never uses.

// Opens the directory that the first `length` bytes of `path` name, from
// the directory `at`; -1 when that fails or the path is too long.
__attribute__((noinline)) int open_leading_directory(int at, const char *path, size_t length)
{
    char directory[PATH_MAX];
    if (length >= sizeof directory)
        return -1;
    memcpy(directory, path, length);
    directory[length] = '\0';
    return open_directory(at, directory);
}

// Splits a path into the directory it names a file in and the file's name,
// and makes them the target's. False when it names no file (ends in '/').
bool set_directory_and_name(Target &target, const char *path)
{
    const char *slash = strrchr(path, '/');
    const char *name = slash == nullptr ? path : slash + 1;
    const size_t length = strlen(name);
    if (length == 0 || length > NAME_MAX)
        return false;
    if (slash != nullptr) {
        const int next = open_leading_directory(target.directory, path,
                                                slash == path ? 1 : (size_t)(slash - path));
        if (next < 0)
            return false;
        close(target.directory);
        target.directory = next;
    }
    memcpy(target.name, name, length + 1);
    return true;
}

// Moves the target to the file the link target.name names, in the link's
// own directory when it names a bare file.
__attribute__((noinline)) bool follow_the_link(Target &target)
{
    char link[PATH_MAX];
    const ssize_t length = readlinkat(target.directory, target.name, link, sizeof link);
    if (length <= 0 || (size_t)length >= sizeof link)
        return false;
    link[length] = '\0';
    return set_directory_and_name(target, link);
}

// Whether something in a sticky directory belongs to someone else: to
// neither the user nor the directory's owner. Where others may write to
// the directory, the kernel's protected_symlinks and protected_regular
// rules trust no such link or file, and neither does the store, whatever
// those settings say.
bool planted_by_another(const FileStatus &entry, const FileStatus &directory)
{
    return (directory.mode & S_ISVTX) && entry.uid != geteuid() && entry.uid != directory.uid;
}

// The rule of protected_symlinks: in a sticky directory that others may
// write to, a link is followed only when it belongs to the user or to the
// directory's owner. Otherwise anyone could make the program replace any
// file its user may write. On a mount with nosymfollow no link is followed.
// `directory` is the status of the link's own directory.
bool link_may_be_followed(const Target &target, const FileStatus &link, const FileStatus &directory)
{
    if ((directory.mode & S_IWOTH) && planted_by_another(link, directory))
        return false;
    struct statfs mount;
    return fstatfs(target.directory, &mount) == 0 && !(mount.f_flags & follows_no_links);
}

// Whether DOS takes the two names for one: equal but for the case of ASCII
// letters. Any other byte is compared as it stands.
bool same_name_to_dos(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        const char x = *a >= 'a' && *a <= 'z' ? (char)(*a - 'a' + 'A') : *a;
        const char y = *b >= 'a' && *b <= 'z' ? (char)(*b - 'a' + 'A') : *b;
        if (x != y)
            return false;
        if (x == '\0')
            return true;
    }
}

// The entries of a directory that DOS takes for the name: how many, and the
// first one's own name and what it was when it was counted.
struct Matches {
    int count = 0;
    char name[NAME_MAX + 1] = "";
    FileStatus status = {};
};

void add_match(Matches &matches, const char *name, const FileStatus &status)
{
    if (matches.count++ == 0) {
        strcpy(matches.name, name);
        matches.status = status;
    }
}

// Room for many entries at each read of a directory; static, like the
// carry-over's buffers, as the store takes nothing from the heap.
alignas(struct dirent64) char listing[16384];

// Counts an entry that DOS takes for the name among the user's own, or
// among those planted by another, by what it is at this moment. One gone
// since it was listed is not counted.
bool count_the_match(const Target &target, const FileStatus &directory, const char *name,
                     Matches &own, Matches &planted)
{
    FileStatus entry;
    if (!read_status(target.directory, name, AT_SYMLINK_NOFOLLOW, entry))
        return errno == ENOENT;
    add_match(planted_by_another(entry, directory) ? planted : own, name, entry);
    return true;
}

// Reads the whole listing of the target's directory, whose status is
// `directory`, and counts the entries that DOS takes for the target's name.
// The listing fails with EBADF at once where the directory may not be read.
bool count_the_matches(const Target &target, const FileStatus &directory, Matches &own,
                       Matches &planted)
{
    for (;;) {
        const ssize_t length =
            getdents64(target.directory, (struct dirent64 *)listing, sizeof listing);
        if (length <= 0)
            return length == 0;
        for (ssize_t at = 0; at < length;) {
            const struct dirent64 *entry = (const struct dirent64 *)(listing + at);
            at += entry->d_reclen;
            if (same_name_to_dos(entry->d_name, target.name)
                && !count_the_match(target, directory, entry->d_name, own, planted))
                return false;
        }
    }
}

// DOSBox finds QUELT.INI in a directory it mounts whatever the case of the
// host's name, and where two names differ only in case it gives QUELT the
// one its listing has first. So the name given is taken as the one entry of
// its directory that DOS takes for it, in that entry's own case, and where
// there are two or more the store is refused: QUELT could read either. In
// a sticky directory an entry planted by another user counts only where
// there is no other, so that planting one cannot block the user's own file;
// alone it is the file, handled as a planted QUELT.INI is. A directory that
// may not be listed leaves the name as it is given. Only the name's own
// directory is listed, where QUELT looks: a link's target is named exactly
// by the link. Where it is listed, the listing's look at the entry says
// whether the name exists and what it is (target.exists, target.file), and
// `looked` is set.
bool take_the_name_in_its_case(Target &target, const FileStatus &directory, bool &looked)
{
    Matches own;
    Matches planted;
    if (!count_the_matches(target, directory, own, planted))
        return errno == EBADF;
    const Matches &matches = own.count > 0 ? own : planted;
    if (matches.count > 1)
        return false;
    if (matches.count == 1)
        strcpy(target.name, matches.name);
    target.exists = matches.count == 1;
    target.file = matches.status;
    looked = true;
    return true;
}

// Sets target.exists and target.file from what target.name is now; false
// where that cannot be found out.
bool look_at_the_name(Target &target)
{
    target.exists = read_status(target.directory, target.name, AT_SYMLINK_NOFOLLOW, target.file);
    return target.exists || errno == ENOENT;
}

// Follows the links from `name`, in the directory `start`, to the file they
// end at, which need not exist yet; sets target.exists and target.file, and
// `directory` to the status of the directory the file is in.
bool find_the_file(Target &target, int start, const char *name, FileStatus &directory)
{
    target.directory = open_directory(start, ".");
    bool looked = false;
    if (target.directory < 0 || !set_directory_and_name(target, name)
        || !read_status(target.directory, "", AT_EMPTY_PATH, directory)
        || !take_the_name_in_its_case(target, directory, looked)
        || (!looked && !look_at_the_name(target)))
        return false;
    for (int links = 0; target.exists; ++links) {
        if (!S_ISLNK(target.file.mode))
            return S_ISREG(target.file.mode);
        if (links == most_links_followed || !link_may_be_followed(target, target.file, directory)
            || !follow_the_link(target) || !read_status(target.directory, "", AT_EMPTY_PATH, directory)
            || !look_at_the_name(target))
            return false;
    }
    return true;
}

// The level of the kernel's protected_regular: 2 adds directories that only
// a group may write to. Level 1's rule holds whatever the setting says, so
// where it cannot be read it is 1.
int protected_regular_level()
{
    const int fd = open("/proc/sys/fs/protected_regular", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    char digit = '1';
    const ssize_t length = read(fd, &digit, 1);
    close(fd);
    return length == 1 && digit == '2' ? 2 : 1;
}

// The rule of protected_regular, for root too: in a sticky directory that
// others may write to, a file that belongs neither to the user nor to the
// directory's owner is not written. Otherwise anyone could plant a
// QUELT.INI there and keep the user's settings in a file of their own.
bool may_write_a_file_there(const FileStatus &file, const FileStatus &directory)
{
    if (!planted_by_another(file, directory))
        return true;
    if (directory.mode & S_IWOTH)
        return false;
    return !(directory.mode & S_IWGRP) || protected_regular_level() < 2;
}

// Renaming over a file in a sticky directory needs the file or the
// directory to be the user's (root may do it anyway). A directory marked
// append-only takes new files but renames and removes none.
bool may_rename_over_the_file(const Target &target, const FileStatus &directory)
{
    if (faccessat(target.directory, ".", W_OK | X_OK, AT_EACCESS) != 0
        || (directory.attributes & STATX_ATTR_APPEND))
        return false;
    if (!target.exists || !(directory.mode & S_ISVTX))
        return true;
    const uid_t user = geteuid();
    return user == 0 || target.file.uid == user || directory.uid == user;
}

}  // namespace

// statx by its system call, as musl has no wrapper for it; both C libraries
// then take the same way. A kernel without statx (before Linux 4.11) is
// asked by fstatat instead, as glibc's own statx does: the attributes are
// then unknown, and so none.
bool read_status(int at, const char *name, int flags, FileStatus &status)
{
    struct statx st;
    if (syscall(SYS_statx, at, name, flags, STATX_BASIC_STATS, &st) == 0) {
        status.mode = st.stx_mode;
        status.uid = st.stx_uid;
        status.gid = st.stx_gid;
        status.device = makedev(st.stx_dev_major, st.stx_dev_minor);
        status.inode = st.stx_ino;
        status.size = st.stx_size;
        status.attributes = st.stx_attributes & st.stx_attributes_mask;
        return true;
    }
    struct stat old;
    if (errno != ENOSYS || fstatat(at, name, &old, flags) != 0)
        return false;
    status.mode = old.st_mode;
    status.uid = old.st_uid;
    status.gid = old.st_gid;
    status.device = old.st_dev;
    status.inode = old.st_ino;
    status.size = (uint64_t)old.st_size;
    status.attributes = 0;
    return true;
}

bool same_file(const FileStatus &a, const FileStatus &b)
{
    return a.device == b.device && a.inode == b.inode;
}

bool plan_the_store(Target &target, int start, const char *name)
{
    FileStatus directory;
    if (!find_the_file(target, start, name, directory))
        return false;
    if (target.exists) {
        // A file its user made read-only, append-only or immutable is not
        // replaced.
        if ((target.file.attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE))
            || faccessat(target.directory, target.name, W_OK, AT_EACCESS) != 0
            || !may_write_a_file_there(target.file, directory))
            return false;
    }
    // A file mounted over QUELT.INI (a bind mount of one file, as a
    // container is given it) cannot be renamed over; it is written in place.
    target.may_rename = may_rename_over_the_file(target, directory)
                        && !(target.file.attributes & STATX_ATTR_MOUNT_ROOT);
    if (target.may_rename || target.exists)
        return true;
    // No file, and a directory that renames none: it must take one made
    // there directly.
    return (directory.attributes & STATX_ATTR_APPEND)
           && faccessat(target.directory, ".", W_OK | X_OK, AT_EACCESS) == 0;
}
