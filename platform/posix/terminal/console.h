// console.cpp: the console's text out and keys in (platform.h), and the
// rule for the quit key while the program waits.
#pragma once

// At a terminal where the program reads the quit key itself (terminal.h),
// the key ends the run as soon as its turn comes, in a wait too. Each wait
// (clock.h) calls watch_quit_key before it sleeps and whenever the
// descriptor from quit_key_watch_fd (-1: none to watch) has input, and
// watches that descriptor meanwhile. Safe only outside the signal handlers.
int quit_key_watch_fd();
void watch_quit_key();
