/* The QUELT.INI record: one byte per field, no header, in this order:
   display, beeper, tape_sound, border, white_pixels, black_pixels, lcd_mode. */
#ifndef SETTINGS_SETTINGS_RECORD_H
#define SETTINGS_SETTINGS_RECORD_H

#include "platform/portable.h"

#define SETTINGS_FILE_NAME "QUELT.INI"

/* One of the sixteen colours of the PC's text-mode palette, 0 to 15. */
typedef uint8_t ColourIndex;

/* The colour keys are the letters A to P; the index is the letter's place. */
ColourIndex colour_index(uint8_t key);

/* The sound switches store 0xFF for yes; display and lcd_mode store 0 or 1. */
uint8_t yes_no_byte(uint8_t key);
uint8_t display_byte(uint8_t key);

/* The original configuration: TEXT, beeper and tape sound on, a BLUE border,
   LIGHTGRAY 'white' pixels (index 7), BLACK 'black' pixels. It ends after
   black_pixels: the default file is six bytes, without lcd_mode. */
extern const uint8_t default_record[6];

#endif
