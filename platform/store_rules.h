// store_rules.cpp: the rules that the POSIX store (platform/posix/store/)
// and the Windows store (platform/windows/settings_storage.cpp) share: the
// steps and ways of a store, its bounds, and the new file's letters where
// the system gives no random bytes; and where the two differ on purpose.
// Each store keeps its own name form, its pauses and the care its file
// system needs. QUELTCFG.COM, which writes QUELT.INI in place through DOS,
// reads none of it.
//
// The steps have the same names in both. plan_the_store looks at the name
// as it is and fills a Target, with whether a rename may replace the file;
// write_the_record, the one place that chooses, takes one of the ways:
//
//   rename_new_file  A new file beside QUELT.INI, renamed over it in one
//                    step: QUELT.INI is the old settings or the new record,
//                    however the run ends. Where it finds, once under way,
//                    that the rename would lose what the user set or cannot
//                    be made, it ends with not_by_renaming, and the record
//                    is written in place.
//   write_in_place   Over the old file, where no rename may replace it or
//                    it would lose what the user set: what was set stays,
//                    but a write cut off halfway leaves the new record over
//                    the start of the old settings.
//
// Where they differ on purpose, and why:
//
//   file replaced    POSIX plans again (file_replaced), Windows does not.
//   meanwhile        The POSIX store carries over what is set on the file
//                    its plan found, and writes through a descriptor it
//                    checks against it; the Windows store works by the path
//                    at each call, and another run's rename puts there a
//                    file with no more than its folder gives a new one.
//   held file        POSIX waits only for a lock, before a write in place;
//                    Windows at each call that meets QUELT.INI. Windows
//                    refuses any open, and the rename, of a file held open
//                    without sharing; POSIX locks refuse no call, and only
//                    a write in place could mix with the holder's writes.
//   access list      POSIX copies it, Windows compares the one the folder
//                    gives the new file and writes in place where they
//                    differ. A POSIX ACL is an extended attribute, copied
//                    as it is; Windows reworks a list set on a file by its
//                    rules of inheritance, so a copy need not come out as
//                    the old list.
//   owner            POSIX gives the new file the old one's owner and
//                    group, or writes in place; Windows neither gives nor
//                    checks it. On Windows who may read and write the file
//                    is in the access list, which is compared; the owner
//                    may only change that list, and a new file's owner is
//                    its maker, which only a privilege changes.
//   no file, no      POSIX creates QUELT.INI directly in an append-only
//   rename           directory (create_directly); Windows needs no such
//                    way, as a folder that takes the new file also takes
//                    its rename to a name not yet there.
#pragma once

#include <stdint.h>

// A new file's name is tried this many times: a try that meets a file of
// that name, a stray of a killed run or another run's new file, makes the
// next name.
const int tries_for_a_new_name = 100;

// A store that finds the file replaced since its plan plans again, this
// many times at most. Each other run replaces the file once: this many
// make sure that a store among many at once ends with its own rename.
const int most_plans = 100;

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
