// QUELT.INI on a POSIX file system. The open neither truncates nor creates
// more than an empty file, so the old settings survive any run that ends
// before the close; the replace then writes the record from the start and
// cuts off whatever a longer old file had after it. Signals that would end
// the run wait from the start of the replace to the end of the close: dying
// between the write and the cut would leave the new record with the tail of
// the old one. A signal held there ends the run as soon as the file is whole.
#include "platform/platform.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/ways_out.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int file_open_keeping_contents(const char *name)
{
    int fd;
    do
        fd = open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// What the program has shown so far goes out first: a failure to show it
// (a closed pipe) must end the run before the new record is stored.
int file_replace_contents(int handle, const uint8_t *bytes, uint16_t count)
{
    flush_console_output();
    hold_ways_out();
    uint16_t done = 0;
    while (done < count) {
        const ssize_t n = pwrite(handle, bytes + done, count - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        done = (uint16_t)(done + n);
    }
    struct stat st;
    if (fstat(handle, &st) != 0)
        return -1;
    if (S_ISREG(st.st_mode) && st.st_size > count && ftruncate(handle, count) != 0)
        return -1;
    return 0;
}

int file_close(int handle)
{
    const int closed = close(handle) == 0 ? 0 : -1;
    release_ways_out();
    return closed;
}
