// What the POSIX platform files share among themselves.
#pragma once

// Puts the terminal back as the program found it; harmless when it is not one.
void restore_terminal();

// Writes out what console_write holds back; the program calls it whenever
// it is about to pause, and before it stores the record.
void flush_console_output();

// True when the keys come from a terminal, in single-key mode since the start.
bool keys_from_terminal();

bool speaker_plays_wait(unsigned microseconds);  // true: a sweep's step, not to be slept

// Silences the speaker at once, ending the sound card player if one runs.
// Safe to call from a signal handler: it only kills the player and issues
// the off request on a PC-speaker route already chosen.
void stop_sound_now();
