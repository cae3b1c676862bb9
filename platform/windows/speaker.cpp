// The speaker and the wait, as Windows' sound plays them. The steps of a
// sweep (each tone with the waits that follow it, and the silent waits
// before the first tone) are collected as samples of a square wave and
// played whole at speaker_off, so the chirp is one smooth sound instead of
// 255 late starts. Each wait counts as the PC BIOS counts it, in whole
// ticks of 976 microseconds, so a chirp lasts about a quarter of a second,
// as on the other builds; the sound is the wait, and speaker_off returns
// once it has been heard. Nothing is ever written for it.
#include "platform/platform.h"
#include "platform/windows/sound_output.h"

namespace {

const uint32_t tick_us = 976;
const int16_t amplitude = 6000;  // about a fifth of full scale

// Half a second: a longer sweep is played in pieces of this length.
int16_t samples[sample_rate / 2];
uint32_t sample_count = 0;

uint16_t tone_hz = 0;  // 0: silent
// The square wave's phase, in samples times the frequency, runs on across
// retunes, so a new pitch starts where the old one left off.
uint64_t phase = 0;
// The time the sweep has been asked for, and the samples made for it, so
// that the rounding of one step never adds up over the sweep.
uint64_t microseconds_asked = 0;
uint64_t samples_made = 0;

void play_collected()
{
    if (sample_count > 0)
        play_samples(samples, sample_count);
    sample_count = 0;
}

void add_sound(uint32_t microseconds)
{
    microseconds_asked += microseconds;
    const uint64_t due = microseconds_asked * sample_rate / 1000000;
    for (; samples_made < due; ++samples_made) {
        if (sample_count == sizeof samples / sizeof samples[0])
            play_collected();
        int16_t value = 0;
        if (tone_hz != 0) {
            value = (phase % sample_rate) < sample_rate / 2 ? amplitude : (int16_t)-amplitude;
            phase += tone_hz;
        }
        samples[sample_count++] = value;
    }
}

}  // namespace

// At 18 Hz and below the PC's timer takes no divisor: the speaker stays as
// it is.
void speaker_tone(uint16_t hz)
{
    if (hz > 18)
        tone_hz = hz;
}

void speaker_off()
{
    play_collected();
    tone_hz = 0;
    phase = 0;
    microseconds_asked = 0;
    samples_made = 0;
}

void wait_microseconds(uint32_t n)
{
    const uint64_t ticks = ((uint64_t)n + tick_us - 1) / tick_us;
    add_sound((uint32_t)(ticks * tick_us));
}
