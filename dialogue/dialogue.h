/* The set-up dialogue: the questions, their keys and the error chirp. */
#ifndef DIALOGUE_DIALOGUE_H
#define DIALOGUE_DIALOGUE_H

#include "platform/portable.h"

/* Runs the whole dialogue; returns 0 when QUELT.INI holds the new record,
   -1 when it does not. */
int run_setup(void);

/* Waits for a key from `allowed` (upper case), chirping at every other key;
   lower-case letters count as their capitals. Returns the folded key. */
uint8_t ask_key(const char *allowed);

/* Lists the first eight colours, or all sixteen when `full` is set. */
void show_colour_table(bool full);

/* A rising sweep on the speaker; returns with the speaker silent. */
void error_chirp(void);

#endif
