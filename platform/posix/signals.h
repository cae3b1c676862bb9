// signals.cpp: how the run ends or pauses when it is told to from outside.
// Every routine here is safe to call from a signal handler.
#pragma once

// Installs the handlers, before the terminal's mode is changed.
void install_signal_handlers();

// Keeps the signals back while the new record replaces the old one, so that
// the file holds the one or the other, never a part of each.
void block_signals();
void unblock_signals();
