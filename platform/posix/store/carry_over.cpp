// The new file gets what the user set on the old one: the owner and group
// as far as the user may give them (first, as changing them clears set-id
// bits), the extended attributes, then the permission bits. A file system
// that keeps no modes refuses the change but already shows the same bits.
#include "platform/posix/store/carry_over.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

bool listed(const char *list, ssize_t length, const char *name)
{
    for (const char *entry = list; entry < list + length; entry += strlen(entry) + 1)
        if (strcmp(entry, name) == 0)
            return true;
    return false;
}

// Gives the new file exactly the old one's extended attributes, its ACL
// among them. One that the new file already has as it is, such as the
// security label the system gave it, is left alone.
bool carry_over_extended_attributes(const char *old_file, int fd)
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

}  // namespace

bool carry_over_what_the_user_set(const Target &target, int fd)
{
    const int old = openat(target.directory, target.name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (old < 0)
        return false;
    char old_file[40];
    snprintf(old_file, sizeof old_file, "/proc/self/fd/%d", old);
    FileStatus opened;
    const FileStatus &wanted = target.file;
    bool kept = read_status(old, "", AT_EMPTY_PATH, opened) && same_file(opened, wanted);
    if (kept) {
        // An owner or group that is not the user's to give is no loss: the
        // new file stays the user's own.
        if (fchown(fd, wanted.uid, wanted.gid) != 0)
            fchown(fd, (uid_t)-1, wanted.gid);
        kept = carry_over_extended_attributes(old_file, fd);
    }
    close(old);
    if (!kept)
        return false;
    struct stat now;
    return fchmod(fd, wanted.mode & 07777) == 0
           || (fstat(fd, &now) == 0 && (now.st_mode & 07777) == (wanted.mode & 07777));
}
