#include "dialogue/dialogue.h"

#include "platform/platform.h"

// 255 steps from 0 Hz up; the speaker ignores 18 Hz and below, so the sweep
// is heard from 19 Hz to 254 Hz after a short silence.
void error_chirp()
{
    for (uint16_t hz = 0; hz < 255; ++hz) {
        speaker_tone(hz);
        wait_microseconds(25);
    }
    speaker_off();
}
