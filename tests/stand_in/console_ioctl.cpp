// Stand-in virtual consoles for the speaker-route tests. The route tests
// give the program pseudo-terminals in place of its speaker devices; the
// ones named in the file "stand-in-consoles" of the current directory behave
// as virtual consoles with a speaker: they answer the keyboard-type query,
// and each speaker request is accepted and written to the terminal itself as
// a line "KIOCSOUND <divisor>", for the test to read on its master side.
// Every other request goes to the kernel as it stands.
#include <linux/kd.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool is_stand_in_console(int fd)
{
    char link[64], target[256];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    FILE *list = fopen("stand-in-consoles", "r");
    if (list == nullptr)
        return false;
    char line[256];
    bool found = false;
    while (!found && fgets(line, sizeof line, list) != nullptr) {
        line[strcspn(line, "\n")] = '\0';
        found = strcmp(line, target) == 0;
    }
    fclose(list);
    return found;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    if ((request == KDGKBTYPE || request == KIOCSOUND) && is_stand_in_console(fd)) {
        if (request == KDGKBTYPE) {
            *(char *)arg = KB_101;
            return 0;
        }
        char line[48];
        const int length = snprintf(line, sizeof line, "KIOCSOUND %ld\n", (long)arg);
        return write(fd, line, (size_t)length) == length ? 0 : -1;
    }
    return (int)syscall(SYS_ioctl, fd, request, arg);
}
