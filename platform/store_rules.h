// store_rules.cpp: the rules that the POSIX store (platform/posix/store/)
// and the Windows store (platform/windows/settings_storage.cpp) share: the
// ways of writing the record, the bounds of a store, and the new file's
// letters where the system gives no random bytes. Each store keeps its own
// name form, its pauses and the care its file system needs. QUELTCFG.COM,
// which writes QUELT.INI in place through DOS, reads none of it.
#pragma once

#include <stdint.h>

// The ways of writing the record; each store does each way it plans by
// the function of that name.
enum class Way {
    // A new file beside QUELT.INI, renamed over it in one step: QUELT.INI
    // is the old settings or the new record, however the run ends.
    rename_new_file,
    // Over the old file, where no new file can be renamed over it, or the
    // rename would lose what the user set on it: what was set stays, but a
    // write cut off halfway leaves the new record over the start of the
    // old settings.
    write_in_place,
    // No file yet, in a directory that takes a new file but renames none
    // (POSIX alone: an append-only directory).
    create_directly,
};

// A new file's name is tried this many times: a try that meets a file of
// that name, a stray of a killed run or another run's new file, makes the
// next name.
const int tries_for_a_new_name = 100;

// Another program's hold on QUELT.INI (on POSIX its lock, on Windows the
// file held open without sharing) is waited out this long at most, asked
// for again after each of the store's own pauses; then the store fails.
const uint32_t held_file_wait_ms = 5000;

// The new file's name ends in this many letters, which differ from run to
// run and from try to try: a stray left by a killed run only takes its
// name, and no later run opens it again.
const int new_name_letters = 6;

// Where the system gives no random bytes (the POSIX store before the
// kernel's pool is ready, the Windows store always): bytes for the
// letters, mixed from a clock reading that differs from call to call, the
// process id, which keeps apart two runs at one moment, and the try. Each
// store picks a letter of its own name form by a byte's remainder.
void mix_new_name_bytes(uint8_t (&bytes)[new_name_letters], uint64_t clock_reading,
                        uint32_t process_id, int attempt);
