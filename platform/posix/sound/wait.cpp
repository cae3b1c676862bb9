// Waits as the PC BIOS does: in whole ticks of 976 microseconds. Steps in a
// row are chained on one monotonic deadline, so the 255 steps of a chirp add
// up to 255 ticks instead of drifting by the time spent between them.
// A wait that the speaker plays as a step of a sweep is not slept: the
// sound of those whole ticks is the wait. A timed console tone is renewed on
// the way through a wait longer than it lasts, and the quit key is watched
// for throughout (console.h).
#include "platform/platform.h"
#include "platform/posix/terminal/console.h"
#include "platform/posix/sound/speaker.h"

#include <time.h>

namespace {

const long tick_ns = 976000;
const long ns_per_s = 1000000000;

struct timespec deadline;

void add_ns(struct timespec &t, long long ns)
{
    ns += t.tv_nsec;
    t.tv_sec += (time_t)(ns / ns_per_s);
    t.tv_nsec = (long)(ns % ns_per_s);
}

bool earlier(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void sleep_to_deadline()
{
    for (;;) {
        const unsigned renewal_us = speaker_renewal_interval_us();
        struct timespec until = deadline;
        if (renewal_us != 0) {
            struct timespec renewal;
            clock_gettime(CLOCK_MONOTONIC, &renewal);
            add_ns(renewal, (long long)renewal_us * 1000);
            if (earlier(renewal, deadline))
                until = renewal;
        }
        sleep_watching_quit_key(until);
        if (!earlier(until, deadline))
            return;
        renew_speaker_tone();
    }
}

}  // namespace

void wait_microseconds(uint32_t n)
{
    const long long ticks = ((long long)n * 1000 + tick_ns - 1) / tick_ns;
    if (ticks == 0)
        return;
    if (speaker_plays_wait((unsigned)(ticks * tick_ns / 1000)))
        return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    struct timespec at_least = now;
    add_ns(at_least, (long long)n * 1000);

    // Go on from the last deadline while that still waits n microseconds;
    // after a longer pause, start afresh from now.
    struct timespec next = deadline;
    add_ns(next, ticks * tick_ns);
    if (earlier(next, at_least)) {
        next = now;
        add_ns(next, ticks * tick_ns);
    }
    deadline = next;
    sleep_to_deadline();
}
