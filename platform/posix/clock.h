// clock.cpp: the program's one clock, the monotonic now and its waits.
#pragma once

#include <stdint.h>

// Nanoseconds on the monotonic clock.
int64_t monotonic_ns();

// The program's wait: returns at the deadline on the monotonic clock. Where
// the program reads the quit key itself, the key ends the run meanwhile as
// soon as its turn comes.
void wait_until(int64_t deadline_ns);
