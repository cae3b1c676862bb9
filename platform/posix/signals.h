// signals.cpp: how the run ends or pauses when it is told to from outside.
// Every routine here is safe to call from a signal handler.
#pragma once

// Installs the handlers, once: called before the terminal's mode is first
// changed and before the speaker first sounds.
void install_signal_handlers();

// A write beyond the file size limit fails instead of ending the run.
void ignore_file_size_limit();

// Keeps the signals back while the new record replaces the old one, so that
// the file holds the one or the other, never a part of each.
void block_signals();
void unblock_signals();
