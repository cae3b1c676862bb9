/* The least a program can do that shows the same banner and stores a record
   the way queltcfg does: write the banner, read the keys and, unless they
   end at once, put six bytes (for Y, the default) or seven (any other keys,
   a custom run) in QUELT.INI: a new file beside it, its data synced,
   renamed over it, and the directory synced. Without keys it ends with
   status 255 and stores nothing, as queltcfg does. Linked the same way as
   queltcfg, dynamically against the C library, it is the floor every
   start-up and whole-run figure of the benchmark is measured against. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static int write_banner(void)
{
    static const char banner[] = QUELT_BANNER; /* queltcfg's own, from the build */
    return write(STDOUT_FILENO, banner, sizeof banner - 1) == sizeof banner - 1 ? 0 : 1;
}

/* The rename comes after the new file's data is on the disk, so QUELT.INI
   is the old record or the new one; the directory's sync puts the rename
   itself on the disk. */
static int store_record(size_t count)
{
    static const unsigned char record[7];
    static const char new_name[] = ".QUELT.INI.floor";
    const int fd = open(new_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return 1;
    int failed = write(fd, record, count) != (ssize_t)count || fdatasync(fd) != 0;
    failed |= close(fd) != 0;
    if (failed || rename(new_name, "QUELT.INI") != 0) {
        unlink(new_name);
        return 1;
    }
    const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return 1;
    failed = fsync(directory) != 0;
    failed |= close(directory) != 0;
    return failed;
}

int main(void)
{
    char keys[16];
    if (write_banner() != 0)
        return 1;
    const ssize_t got = read(STDIN_FILENO, keys, sizeof keys);
    if (got <= 0)
        return 255;
    return store_record(keys[0] == 'Y' ? 6 : 7);
}
