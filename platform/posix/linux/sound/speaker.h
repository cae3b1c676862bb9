// speaker.cpp: the chirp on Linux, the speaker and the wait of platform.h,
// and this for the signal handlers.
#pragma once

// Silences the speaker at once, ending the sound card player if one runs.
// Safe to call from a signal handler: it only kills the player and issues
// the off request on a PC-speaker route already chosen.
void stop_sound_now();
