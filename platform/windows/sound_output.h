// The one way out to Windows' sound: 16-bit mono samples, played from memory.
#pragma once

#include <stdint.h>

const uint32_t sample_rate = 44100;

// Plays the samples and returns once they have been heard: never sooner
// than their length, so that a chirp keeps its length where no sound can
// be made (no device, a device that fails, or one that takes the samples
// faster than it plays them).
void play_samples(const int16_t *samples, uint32_t count);
