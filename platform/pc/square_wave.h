// square_wave.cpp: the chirp's sweep as the PC speaker sounds it, a square
// wave, made into samples for a sound device: the POSIX sound card player
// and the Windows speaker play it so. The sweep is a series of steps, each
// a tone (0 Hz for silence) held for some microseconds.
// Its 64-bit arithmetic is for those hosted builds alone: QUELTCFG.COM,
// which sounds the speaker itself, would need libgcc for it.
#pragma once

#include <stdint.h>

// The square wave's phase, in samples times the frequency, runs on across
// retunes, so a new pitch starts where the old one left off instead of with
// a click. Time is counted in microseconds from the start of the sweep and
// turned into samples on the way, so that the rounding of one step never
// adds up over a whole sweep.
struct SquareWave {
    uint32_t sample_rate;
    uint32_t hz;  // the step under way; 0 is silence
    uint32_t phase;  // below sample_rate
    uint64_t microseconds_asked;
    uint64_t samples_due;  // for the microseconds asked
    uint64_t samples_made;
};

// A sweep about to begin, at 0 Hz.
void begin_square_wave(SquareWave &wave, uint32_t sample_rate);

// The step under way, at wave.hz, lasts `microseconds` longer.
void lengthen_square_wave(SquareWave &wave, uint32_t microseconds);

// Makes the next of the samples due, `room` at most, into `samples`, and
// returns how many it made.
uint32_t make_square_wave(SquareWave &wave, int16_t *samples, uint32_t room);
