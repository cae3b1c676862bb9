/* The settings file stream: QUELT.INI, opened once, fed one byte at a time,
   written out at the close. */
#ifndef SETTINGS_SETTINGS_FILE_H
#define SETTINGS_SETTINGS_FILE_H

#include "platform/portable.h"

bool open_settings_file(void);
void put_setting_byte(uint8_t value);
/* 0 when the whole record reached the file and the file was closed; else -1,
   and the file holds what it held before (where the platform can promise it). */
int close_settings_file(void);

#endif
