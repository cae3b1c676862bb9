// console.cpp: the console's text out and keys in (platform.h), and this.
#pragma once

#include <time.h>

// At a terminal where the program reads the quit key itself (terminal.h),
// the key ends the run as soon as its turn comes, in a wait too. Whatever
// waits calls watch_quit_key before it waits and whenever the descriptor
// from quit_key_watch_fd (-1: none to watch) has input, and waits for that
// descriptor too. Safe only outside the signal handlers.
int quit_key_watch_fd();
void watch_quit_key();

// Sleeps until the deadline on the monotonic clock, watching for the quit key.
void sleep_watching_quit_key(const struct timespec &deadline);
