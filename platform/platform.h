/* The machine as the dialogue sees it: console, speaker, wait, process end
   and the storage behind the settings file. Each target implements every
   operation here in its own folder; nothing outside platform/ knows which:
   posix/ for queltcfg, whose terminal/ needs POSIX alone and whose linux/
   (process, store, sound) needs Linux; dos/ for QUELTCFG.COM on DOS, and
   windows/ for queltcfg.exe on Windows, each of whose oldest systems its
   users' note names. */
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

#include "platform/portable.h"

/* Prepares the console before anything is written (single-key input). */
void start_platform(void);

/* Writes the text as it stands, at once, so that it is there before the next
   key is awaited. */
void console_write(const char *text);

/* Waits for one key and returns its code, without echo. When the input ends
   or fails, there is no key to give: the run ends there, with status 255 (or
   as a hang-up of the terminal ends it), before the settings file is
   stored, so the earlier settings stay. */
uint8_t console_read_key(void);

/* Starts or retunes a continuous tone; 18 Hz or less leaves the speaker as is. */
void speaker_tone(uint16_t hz);
void speaker_off(void);

/* Returns after at least n microseconds where the machine can wait. */
void wait_microseconds(uint32_t n);

/* Silences the speaker, gives the console back and exits with status's low
   byte. */
NO_RETURN void end_process(int status);

/* Storage for the settings file
   ------------------------------

   The file holds its earlier settings until the store, and exactly the new
   record after a store that succeeded; a run that ends without one leaves it
   as it was, and creates nothing.

   file_open_keeping_contents: finds out, before any question is asked,
     whether the record could be stored under `name`, and leaves the file
     as it is.
     Returns a handle, or -1 when it could not.
   file_store_and_close: puts the record in the file's place, whole, and
     ends the handle. 0 when the file is the record; -1 when it is not, and
     then it keeps what it held (but on a DOS drive that cannot cut a file,
     where the file is made again: a failure there can leave no file, or
     the record with old bytes after it).
   file_close_unchanged: ends the handle and leaves the file as it is. */
int file_open_keeping_contents(const char *name);
int file_store_and_close(int handle, const uint8_t *bytes, uint16_t count);
int file_close_unchanged(int handle);

#endif
