// The speaker and the wait, as Windows' sound plays them. The steps of a
// sweep (each tone with the waits that follow it, and the silent waits
// before the first tone) are collected as samples of a square wave and
// played whole at speaker_off, so the chirp is one smooth sound instead of
// 255 late starts. Each wait counts as the PC BIOS counts it, in whole
// ticks (platform/pc/timer.h), so a chirp lasts about a quarter of a second,
// as on the other builds; the sound is the wait, and speaker_off returns
// once it has been heard. Nothing is ever written for it.
#include "platform/platform.h"
#include "platform/pc/square_wave.h"
#include "platform/pc/timer.h"
#include "platform/windows/sound_output.h"

namespace {

// Half a second: a longer sweep is played in pieces of this length.
int16_t samples[sample_rate / 2];
const uint32_t sample_room = sizeof samples / sizeof samples[0];
uint32_t sample_count = 0;

// The sweep under way; silent until a tone sounds.
SquareWave wave = {sample_rate, 0, 0, 0, 0, 0};

void play_collected()
{
    if (sample_count > 0)
        play_samples(samples, sample_count);
    sample_count = 0;
}

void add_sound(uint32_t microseconds)
{
    lengthen_square_wave(wave, microseconds);
    while (wave.samples_made < wave.samples_due) {
        if (sample_count == sample_room)
            play_collected();
        sample_count += make_square_wave(wave, samples + sample_count, sample_room - sample_count);
    }
}

}  // namespace

// Below the lowest tone the PC's timer takes no divisor (timer.h): the
// speaker stays as it is.
void speaker_tone(uint16_t hz)
{
    if (hz >= lowest_tone_hz)
        wave.hz = hz;
}

void speaker_off()
{
    play_collected();
    begin_square_wave(wave, sample_rate);
}

void wait_microseconds(uint32_t n)
{
    add_sound((uint32_t)((uint64_t)ticks_of_wait(n) * bios_tick_us));
}
