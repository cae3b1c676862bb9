#include "dialogue/dialogue.h"

#include "platform/platform.h"

/* 255 steps from 0 Hz up; the speaker ignores 18 Hz and below, so the sweep
   is heard from 19 Hz to 254 Hz after a short silence. Each step's 25 us
   wait is rounded up to one BIOS tick of 976 us on every platform (by the
   BIOS itself on DOS, or where the BIOS has no wait, as on a PC/XT, by the
   DOS build as the BIOS would; the other builds wait as it does), so the
   chirp lasts about a quarter of a second. A step of 30 us would change
   nothing audible: it too is one tick. The count is a uint32_t at the
   call, as the wait takes it: the DOS build's compiler passes an argument
   at its own width. */
void error_chirp(void)
{
    uint16_t hz;

    for (hz = 0; hz < 255; ++hz) {
        speaker_tone(hz);
        wait_microseconds((uint32_t)25);
    }
    speaker_off();
}
