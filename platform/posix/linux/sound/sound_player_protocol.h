// What queltcfg sends to its sound card player, queltcfg-sound, and the
// player's answers. They travel over a sequenced-packet socket on the
// player's descriptor 3. A chirp is one request: the whole sweep, as the
// steps of tone it is made of, in one packet.
#pragma once

#include <stddef.h>
#include <stdint.h>

const int sound_player_channel_fd = 3;

// A tone held for a while; 0 Hz is silence.
struct SoundStep {
    uint32_t hz;
    uint32_t microseconds;
};

// A packet carries the count and as many steps as it says, no more.
const uint32_t sound_sweep_most_steps = 512;

struct SoundSweep {
    uint32_t step_count;
    SoundStep steps[sound_sweep_most_steps];
};

inline size_t sound_sweep_size(uint32_t step_count)
{
    return offsetof(SoundSweep, steps) + step_count * sizeof(SoundStep);
}

// One byte: the device is open and takes sweeps, or a sweep has played out.
const char sound_ready = 'R';
const char sound_played = 'P';
