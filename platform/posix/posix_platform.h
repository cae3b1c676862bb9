// What the POSIX platform files share among themselves.
#pragma once

// Puts the terminal back as the program found it; harmless when it is not one.
void restore_terminal();

// Silences the speaker at once. Safe to call from a signal handler: it only
// issues the off request on a route already chosen.
void stop_sound_now();
