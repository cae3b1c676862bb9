// The sound card as a speaker: queltcfg-sound, started on the first tone,
// plays the chirp on the default ALSA device. A player ended by a stop is
// replaced at the next tone; one that failed or went away is not, and then
// every call here does nothing and the chirp is silent.
#pragma once

#include <stdint.h>

// Starts the player; true when it has opened its device.
bool sound_card_start();

// Starts or retunes the tone; 0 silences it.
void sound_card_tone(uint16_t hz);

// Plays `microseconds` of the current tone in place of a wait. False when
// the player is not inside a sweep, and the caller must wait itself.
bool sound_card_takes_wait(uint32_t microseconds);

// Silences the tone and returns once everything sent has been heard.
void sound_card_finish();

// Silences the card at once by ending the player. Safe in a signal handler.
void sound_card_stop_now();
