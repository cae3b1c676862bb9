// The test build's sound: instead of the device, each chirp's samples are
// described on standard error as one line, "chirp RATE COUNT LEAD RUN...":
// the sample rate, the number of samples, the silent ones before the first
// sound, and the lengths of the runs of one sign after them. The chirp
// keeps its length.
#include "platform/windows/sound_output.h"

#include <windows.h>

#include <stdio.h>

void play_samples(const int16_t *samples, uint32_t count)
{
    uint32_t lead = 0;
    while (lead < count && samples[lead] == 0)
        ++lead;
    fprintf(stderr, "chirp %u %u %u", (unsigned)sample_rate, (unsigned)count, (unsigned)lead);
    uint32_t run = 0;
    for (uint32_t i = lead; i < count; ++i) {
        if (i > lead && (samples[i] > 0) != (samples[i - 1] > 0)) {
            fprintf(stderr, " %u", (unsigned)run);
            run = 0;
        }
        ++run;
    }
    if (run > 0)
        fprintf(stderr, " %u", (unsigned)run);
    fprintf(stderr, "\n");
    fflush(stderr);
    Sleep((DWORD)((uint64_t)count * 1000 / sample_rate));
}
