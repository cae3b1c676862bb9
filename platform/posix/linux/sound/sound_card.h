// The sound card as a speaker: queltcfg-sound, started on the first tone,
// plays each chirp on the default ALSA device, handed to it as one sweep.
// A player ended by a stop is replaced at the next sweep; one that failed or
// went away is not, and then the sweeps are silent.
#pragma once

#include "platform/posix/linux/sound/sound_player_protocol.h"

// Starts the player; true when it has opened its device.
bool sound_card_start();

// Plays the sweep and returns once it has been heard. A sweep that cannot be
// heard takes the same time in silence.
void sound_card_play(const SoundSweep &sweep);

// Silences the card at once by ending the player. Safe in a signal handler.
void sound_card_stop_now();
