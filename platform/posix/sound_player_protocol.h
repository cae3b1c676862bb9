// The requests that queltcfg sends to its sound card player, queltcfg-sound,
// and the player's answers. They travel over a sequenced-packet socket on the
// player's descriptor 3, one request to a packet.
#pragma once

#include <stdint.h>

const int sound_player_channel_fd = 3;

enum SoundRequestKind : uint32_t {
    sound_tone = 1,   // value: the frequency in Hz, 0 for silence
    sound_play = 2,   // value: microseconds of the current tone to play
    sound_drain = 3,  // answered by sound_drained once all of it was heard
};

struct SoundRequest {
    uint32_t kind;
    uint32_t value;
};

// One byte: the device is open and takes requests, or it has played out.
const char sound_ready = 'R';
const char sound_drained = 'D';
