#include "platform/pc/square_wave.h"

namespace {

const int16_t amplitude = 6000;  // about a fifth of full scale

}  // namespace

void begin_square_wave(SquareWave &wave, uint32_t sample_rate)
{
    wave = SquareWave{sample_rate, 0, 0, 0, 0, 0};
}

void lengthen_square_wave(SquareWave &wave, uint32_t microseconds)
{
    wave.microseconds_asked += microseconds;
    wave.samples_due = wave.microseconds_asked * wave.sample_rate / 1000000;
}

uint32_t make_square_wave(SquareWave &wave, int16_t *samples, uint32_t room)
{
    uint32_t count = 0;
    for (; count < room && wave.samples_made < wave.samples_due; ++count, ++wave.samples_made) {
        if (wave.hz == 0) {
            samples[count] = 0;
            continue;
        }
        samples[count] = wave.phase < wave.sample_rate / 2 ? amplitude : (int16_t)-amplitude;
        wave.phase = (wave.phase + wave.hz) % wave.sample_rate;
    }
    return count;
}
