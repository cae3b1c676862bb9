// The new file gets what the user set on the old one: the owner and group
// (first, as changing them clears set-id bits), the inode flags (before any
// data, as some take effect only on an empty file), the extended
// attributes, then the permission bits. Whatever the new file may not or
// cannot be given makes the carry-over report that a rename would lose
// something; any other failure fails the store.
//
// What is read of the old file comes from a descriptor of the file itself,
// or, for a file the user may not read, from its bare name with its own
// directory the current one: no path through /proc, which a container or
// chroot may lack.
#include "platform/posix/linux/store/carry_over.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/limits.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The inode flags that chattr lets the user set on a file and that a new
// file may be given: A c C d m S s u t, and j where root set it. The append-
// only and immutable flags refuse the store at the start; the rest (e, the
// extents, among them) the file system sets itself.
const int flags_the_user_set = FS_NOATIME_FL | FS_COMPR_FL | FS_NOCOW_FL | FS_NODUMP_FL
                               | FS_NOCOMP_FL | FS_SYNC_FL | FS_SECRM_FL | FS_UNRM_FL
                               | FS_NOTAIL_FL | FS_JOURNAL_DATA_FL;

// Where the carry-over reads the old file: through `fd`, or where it could
// not be opened for reading, by `name` in the current directory.
struct CarryOverSource {
    int fd;
    const char *name;
};

// Errors that say the file system keeps no such thing.
bool kept_by_no_file_system_here(int error)
{
    return error == ENOTSUP || error == ENOTTY || error == ENOSYS || error == EINVAL;
}

// What a failed call means for the rename. Only an error that says the new
// file may not or cannot be given the thing (not allowed, not kept there,
// too large) makes the rename lose it, and the record is written in place;
// any other (no descriptor or memory left, a disk error) says nothing of
// that, and the store fails rather than quietly give up the rename.
// ENOTSUP is EOPNOTSUPP on Linux.
Outcome after_error(int error)
{
    return error == EPERM || error == EACCES || error == ENOTSUP || error == E2BIG
                   || error == ERANGE
               ? Outcome::not_by_renaming
               : Outcome::failed;
}

// The same for an extended attribute, which also finds no room where the
// file system keeps a file's attributes in a block of their own.
Outcome after_attribute_error(int error)
{
    return error == ENOSPC ? Outcome::not_by_renaming : after_error(error);
}

bool read_flags(int fd, int &flags)
{
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
}

// The flags of the old file among those the user sets. The ioctl needs an
// open file: one that the user may not read is opened for writing, which
// the plan found it may be, and nothing is written through it.
Outcome old_flags(const CarryOverSource &old, const FileStatus &status, int &flags)
{
    int fd = old.fd;
    if (fd < 0) {
        fd = open(old.name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return after_error(errno);
        FileStatus opened;
        const bool read = read_status(fd, "", AT_EMPTY_PATH, opened);
        const int error = errno;
        if (!read || !same_file(opened, status)) {
            close(fd);
            // Another file under the name: the caller looks at it again.
            return read ? Outcome::file_replaced : after_error(error);
        }
    }
    Outcome result = Outcome::done;
    if (read_flags(fd, flags))
        flags &= flags_the_user_set;
    else if (kept_by_no_file_system_here(errno))
        flags = 0;
    else
        result = after_error(errno);
    if (fd != old.fd)
        close(fd);
    return result;
}

// The new file got flags from its directory too: those the old file lacks
// are taken off, and those it has are set.
Outcome carry_over_flags(const CarryOverSource &old, const FileStatus &status, int fd)
{
    int wanted;
    const Outcome read = old_flags(old, status, wanted);
    if (read != Outcome::done)
        return read;
    int now;
    if (!read_flags(fd, now)) {
        if (!kept_by_no_file_system_here(errno))
            return after_error(errno);
        return wanted == 0 ? Outcome::done : Outcome::not_by_renaming;
    }
    if ((now & flags_the_user_set) == wanted)
        return Outcome::done;
    int flags = (now & ~flags_the_user_set) | wanted;
    if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0 || !read_flags(fd, now))
        return after_error(errno);
    // A flag the file system quietly leaves off cannot be given either.
    return (now & flags_the_user_set) == wanted ? Outcome::done : Outcome::not_by_renaming;
}

ssize_t list_old_attributes(const CarryOverSource &old, char *names, size_t size)
{
    return old.fd >= 0 ? flistxattr(old.fd, names, size) : llistxattr(old.name, names, size);
}

ssize_t read_old_attribute(const CarryOverSource &old, const char *name, char *value, size_t size)
{
    return old.fd >= 0 ? fgetxattr(old.fd, name, value, size)
                       : lgetxattr(old.name, name, value, size);
}

bool listed(const char *list, ssize_t length, const char *name)
{
    for (const char *entry = list; entry < list + length; entry += strlen(entry) + 1)
        if (strcmp(entry, name) == 0)
            return true;
    return false;
}

// Room for the longest list of names and the longest value that Linux
// keeps, so that no attribute is too large to carry over. Static, as only
// the pages a file's attributes fill are ever touched.
char old_names[XATTR_LIST_MAX];
char new_names[XATTR_LIST_MAX];
char value[XATTR_SIZE_MAX];
char value_now[XATTR_SIZE_MAX];

// Gives the new file exactly the old one's extended attributes, its ACL
// among them. One that the new file already has as it is, such as the
// security label the system gave it, is left alone.
Outcome carry_over_extended_attributes(const CarryOverSource &old, int fd)
{
    ssize_t old_length = list_old_attributes(old, old_names, sizeof old_names);
    // A file system without extended attributes has none to lose.
    if (old_length < 0 && errno == ENOTSUP)
        old_length = 0;
    if (old_length < 0)
        return after_attribute_error(errno);
    ssize_t new_length = flistxattr(fd, new_names, sizeof new_names);
    if (new_length < 0 && errno == ENOTSUP)
        new_length = 0;
    if (new_length < 0)
        return after_attribute_error(errno);
    for (const char *name = new_names; name < new_names + new_length; name += strlen(name) + 1)
        if (!listed(old_names, old_length, name) && fremovexattr(fd, name) != 0)
            return after_attribute_error(errno);
    for (const char *name = old_names; name < old_names + old_length; name += strlen(name) + 1) {
        const ssize_t length = read_old_attribute(old, name, value, sizeof value);
        if (length < 0)
            return after_attribute_error(errno);
        if (fgetxattr(fd, name, value_now, sizeof value_now) == length
            && memcmp(value_now, value, (size_t)length) == 0)
            continue;
        if (fsetxattr(fd, name, value, (size_t)length, 0) != 0)
            return after_attribute_error(errno);
    }
    return Outcome::done;
}

bool has_the_owner(const struct stat &now, const FileStatus &wanted)
{
    return now.st_uid == wanted.uid && now.st_gid == wanted.gid;
}

// The owner and group as the user may give them, where the new file has
// other ones (as a rule it has the same: the user's, or the directory's
// group); a file system that keeps no owners (FAT) refuses the change but
// may show the same ones already.
Outcome carry_over_owner(const FileStatus &wanted, int fd)
{
    struct stat now;
    if (fstat(fd, &now) != 0)
        return after_error(errno);
    if (has_the_owner(now, wanted))
        return Outcome::done;
    int error = 0;
    if (fchown(fd, wanted.uid, wanted.gid) != 0) {
        error = errno;
        // The group alone, then, where the user may give that; what came
        // of it, the status read below tells.
        [[maybe_unused]] const int group_given = fchown(fd, (uid_t)-1, wanted.gid);
    }
    if (fstat(fd, &now) != 0)
        return after_error(errno);
    if (has_the_owner(now, wanted))
        return Outcome::done;
    return error != 0 ? after_error(error) : Outcome::not_by_renaming;
}

Outcome carry_over_mode(const FileStatus &wanted, int fd)
{
    if (fchmod(fd, wanted.mode & 07777) == 0)
        return Outcome::done;
    const int error = errno;
    struct stat now;
    if (fstat(fd, &now) != 0)
        return after_error(errno);
    return (now.st_mode & 07777) == (wanted.mode & 07777) ? Outcome::done : after_error(error);
}

// Each step in turn; the first that does not give it all ends the carry-over.
Outcome carry_over_from(const CarryOverSource &old, const FileStatus &wanted, int fd)
{
    Outcome result = carry_over_owner(wanted, fd);
    if (result == Outcome::done)
        result = carry_over_flags(old, wanted, fd);
    if (result == Outcome::done)
        result = carry_over_extended_attributes(old, fd);
    if (result == Outcome::done)
        result = carry_over_mode(wanted, fd);
    return result;
}

// The file is still the planned one when its name leads to it.
bool still_the_planned_file(const Target &target, int at, const char *name)
{
    FileStatus now;
    return read_status(at, name, AT_SYMLINK_NOFOLLOW, now) && same_file(now, target.file);
}

// For a file the user may not read: its bare name, with the directory the
// current one meanwhile, and the identity checked after the reading.
Outcome carry_over_by_name(const Target &target, int fd)
{
    const int here = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (here < 0)
        return Outcome::failed;
    Outcome result;
    if (fchdir(target.directory) == 0) {
        const CarryOverSource old = {-1, target.name};
        result = carry_over_from(old, target.file, fd);
        if (!still_the_planned_file(target, AT_FDCWD, target.name))
            result = Outcome::file_replaced;
        // Not back in the directory the run began in, the store fails.
        if (fchdir(here) != 0)
            result = Outcome::failed;
    } else {
        result = after_error(errno);
    }
    close(here);
    return result;
}

}  // namespace

Outcome carry_over_what_the_user_set(const Target &target, int fd)
{
    const int old = openat(target.directory, target.name,
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old < 0) {
        const int error = errno;
        if (!still_the_planned_file(target, target.directory, target.name))
            return Outcome::file_replaced;
        // A file the user may not read is read by its name; no descriptor
        // or memory left, or a disk error, fails the store.
        if (error != EACCES && error != EPERM)
            return Outcome::failed;
        return carry_over_by_name(target, fd);
    }
    FileStatus opened;
    Outcome result = Outcome::file_replaced;
    if (read_status(old, "", AT_EMPTY_PATH, opened) && same_file(opened, target.file))
        result = carry_over_from(CarryOverSource{old, target.name}, target.file, fd);
    close(old);
    return result;
}
