// The machine as the dialogue sees it: console, speaker, wait, process end
// and the storage behind the settings file. Each target implements every
// operation here in its own folder; nothing outside platform/ knows which.
#pragma once

#include <stdint.h>

// Prepares the console before anything is written (single-key input).
void start_platform();

// Writes the text as it stands. It is visible before the next key is
// awaited; output that is not a console may be held until then.
void console_write(const char *text);

// Waits for one key and returns its code, without echo. When the input ends
// or fails, there is no key to give: the run ends there with status 255,
// before the settings file is closed, so the earlier settings stay.
uint8_t console_read_key();

// Starts or retunes a continuous tone; 18 Hz or less leaves the speaker as is.
void speaker_tone(uint16_t hz);
void speaker_off();

// Returns after at least n microseconds where the machine can wait.
void wait_microseconds(uint32_t n);

// Writes out what is held, silences the speaker, gives the console back and
// exits with status's low byte.
[[noreturn]] void end_process(int status);

// Storage for the settings file. The open finds out whether the file can be
// stored and keeps what it holds, creating no file, so a run that never
// reaches the store leaves the earlier settings (or the lack of a file)
// untouched. Either of the other two then ends the handle: the
// store puts exactly the new record in their place (or, failing,
// leaves them), the close unchanged leaves them as they are.
int file_open_keeping_contents(const char *name);  // a handle, or -1
int file_store_and_close(int handle, const uint8_t *bytes, uint16_t count);  // 0 or -1
int file_close_unchanged(int handle);  // 0 or -1
