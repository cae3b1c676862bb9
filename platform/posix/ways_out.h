// How the run ends when it is told to from outside: the signals that end or
// stop it, and the terminal's mode around them. Every routine here is safe
// to call from a signal handler.
#pragma once

// Installs the handlers, before the terminal's mode is changed.
void catch_ways_out();

// Keeps the signals back while the new record replaces the old one, so that
// the file holds the one or the other, never a part of each.
void hold_ways_out();
void release_ways_out();

// Around a stop: the terminal as the program found it, then its single-key
// mode again once the program goes on (unless the run has ended meanwhile).
void leave_terminal_mode_for_now();
void take_terminal_mode_again();
