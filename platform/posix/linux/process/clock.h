// clock.cpp: the program's one clock, the monotonic now and its waits.
// Every wait of the program comes here; only the sound player, a process of
// its own, keeps its own clock.
#pragma once

#include <stdint.h>

const int64_t ns_per_us = 1000;
const int64_t ns_per_ms = 1000000;

// A deadline that never comes: the wait is for the descriptor alone.
const int64_t no_deadline = INT64_MAX;

// Nanoseconds on the monotonic clock.
int64_t monotonic_ns();

// The program's wait: returns at the deadline on the monotonic clock. The
// watch (below) is kept meanwhile: where the program reads the quit key
// itself, the key ends the run as soon as its turn comes.
void wait_until(int64_t deadline_ns);

// Who looks out for the quit key while a wait lasts: the program's waits do,
// through the watch (as in wait_until); the key reader's own waits for its
// input do not, since it reads the key there in its turn.
enum class QuitKey { watched, left_to_the_key_reader };

// The one sleep: until the deadline, or until `fd` is ready for `events`
// (poll's), whichever comes first. > 0 once the descriptor is ready, 0 at
// the deadline, < 0 when the wait itself fails. With fd -1 it is a plain
// sleep. A signal handled meanwhile does not end it.
int wait_for_descriptor(int fd, short events, int64_t deadline_ns, QuitKey quit_key);

// The watch kept in every watched wait, handed to the clock at the start
// by whoever has input to judge while the program waits: the key reader,
// for the quit key (console.cpp). The clock knows no key; it calls `look`
// before it sleeps and again whenever `fd` has input, and watches `fd` for
// input meanwhile while the last look returned true. The look takes that
// input itself, or returns false: a byte left on a watched descriptor
// would wake the wait at once, again and again. Its input never ends the
// wait. One watch at a time: a later call replaces it, and a null `look`
// leaves none.
void watch_during_waits(int fd, bool (*look)());
