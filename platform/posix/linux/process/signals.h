// The signals that end or stop the run, holding them back, and when their
// handlers go in. Below every other part of the platform: the process
// installs its handlers for them, the store holds them while a name changes
// hands. Safe in a signal handler, but the last two.
#pragma once

#include <signal.h>

// Every signal that ends the run, in turn: those whose default action ends
// the process, but SIGPIPE and those that no program can catch (SIGKILL,
// and the C library's own below SIGRTMIN).
void for_each_ending_signal(void (*act)(int signal_number));

// Empties the set and puts those signals in it, and the stop requests
// (SIGTSTP, SIGTTIN and SIGTTOU).
void fill_with_handled_signals(sigset_t &set);

// Holds them back, and lets them through again: a signal that came in
// between takes effect then.
void block_signals();
void unblock_signals();

// The handlers that give the machine back go in, all in one step, only
// before the run first changes something they would have to give back:
// each part of the platform calls install_signal_handlers before it first
// changes the terminal's mode, sounds a tone on the speaker, starts the
// sound card player, makes the store's new file or takes its lock. Until
// then a signal finds nothing to give back, and its default action ends
// the run. The process hands over the routine that installs them at the
// start (process.cpp), so that nothing here knows a handler; the first call
// runs it, and any later one does nothing.
void hand_over_signal_handlers(void (*install)());
void install_signal_handlers();
