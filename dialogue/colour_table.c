#include "dialogue/dialogue.h"

#include "platform/platform.h"

void show_colour_table(bool full)
{
    console_write("        A: BLACK       B: BLUE         C: GREEN        D: CYAN\n"
                  "        E: RED         F: MAGENTA      G: BROWN        H: LIGHTGRAY\n");
    if (full)
        console_write("        I: DARKGRAY    J: LIGHTBLUE    K: LIGHTGREEN   L: LIGHTCYAN\n"
                      "        M: LIGHTRED    N: LIGHTMAGENTA O: YELLOW       P: WHITE\n");
}
