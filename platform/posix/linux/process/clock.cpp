// The quit key, where the program reads it itself, is the key reader's
// rule: it hands the clock a watch (clock.h), and the clock only asks it.
// So the clock needs nothing of the terminal, and whatever waits on it (the
// store, the speaker, a unit test) links without it.
//
// A wait that a signal handler broke (EINTR) goes on to its deadline. These
// waits need that: the handlers are installed with SA_RESTART
// (process.cpp), which restarts the other calls the program makes once a
// handler returns, but never a sleep or a poll (signal(7), "Interruption of
// system calls and library functions by signal handlers"), and the stop
// and continue handlers do return. The store's syncs are the one other
// retry, for the file systems that answer an interrupt themselves
// (store/settings_storage.cpp).
#include "platform/posix/linux/process/clock.h"

#include <errno.h>
#include <poll.h>
#include <time.h>

namespace {

const int64_t ns_per_s = 1000000000;

// The watch handed over at the start; none until then.
int watch_fd = -1;
bool (*watch_look)() = nullptr;

struct timespec as_timespec(int64_t ns)
{
    return {(time_t)(ns / ns_per_s), (long)(ns % ns_per_s)};
}

// With nothing to watch the sleep is on the clock's own deadline, so that
// none of it is lost to the time spent on the way in, nor to a handler.
void sleep_until(int64_t deadline_ns)
{
    const struct timespec deadline = as_timespec(deadline_ns);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace

int64_t monotonic_ns()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * ns_per_s + now.tv_nsec;
}

int wait_for_descriptor(int fd, short events, int64_t deadline_ns, QuitKey quit_key)
{
    for (;;) {
        int watch_input = -1;
        if (quit_key == QuitKey::watched && watch_look != nullptr && watch_look())
            watch_input = watch_fd;
        if (fd < 0 && watch_input < 0) {
            sleep_until(deadline_ns);
            return 0;
        }
        struct timespec left;
        if (deadline_ns != no_deadline) {
            const int64_t left_ns = deadline_ns - monotonic_ns();
            if (left_ns <= 0)
                return 0;
            left = as_timespec(left_ns);
        }
        struct pollfd watched[2] = {{fd, events, 0}, {watch_input, POLLIN, 0}};
        const int ready = ppoll(watched, 2, deadline_ns == no_deadline ? nullptr : &left, nullptr);
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready > 0 && watched[0].revents != 0)
            return 1;
    }
}

void wait_until(int64_t deadline_ns)
{
    wait_for_descriptor(-1, 0, deadline_ns, QuitKey::watched);
}

void watch_during_waits(int fd, bool (*look)())
{
    watch_fd = fd;
    watch_look = look;
}
