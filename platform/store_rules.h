// store_rules.cpp: the rules that the POSIX store (platform/posix/linux/store/)
// and the Windows store (platform/windows/settings_storage.cpp) share: the
// steps and ways of a store, its bounds, and the new file's letters where
// the system gives no random bytes; and where the two differ, and why each
// is safe. Each store keeps its own name form, its pauses and the care its
// file system needs. QUELTCFG.COM, which writes QUELT.INI in place through
// DOS, reads none of it.
//
// The steps have the same names in both, and so have their types.
// plan_the_store looks at the name as it is and fills a Target (target.h,
// settings_storage.h), with whether a rename may replace the file;
// write_the_record, the one place that chooses, takes one of the ways, each
// of which ends with an Outcome (carry_over.h, settings_storage.h) of the
// same members in both: done, not_by_renaming, file_replaced, failed. Only
// file_store_and_close turns it into the store's 0 or -1.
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
// Where a look under way finds the name leading to another file than the
// plan found (file_replaced), what was made goes and the store is planned
// again, most_plans times at most. A failure that says nothing of what the
// new file may be given, or of whether the old one may be written over,
// fails the store in both.
//
// Where they differ, and why each is safe:
//
//   last look        POSIX checks the file that the carry-over reads and
//                    the one it writes in place through the descriptor it
//                    then uses; Windows checks the one it writes in place
//                    through the handle that writes, and opens the name
//                    once more just before each MoveFileExW, closing it
//                    again, as Windows refuses the rename over an open
//                    file. No call of either system renames over a name
//                    only while it leads to a given file, so both leave a
//                    moment after the last look, on POSIX the new file's
//                    write and sync, on Windows one call, in which a file
//                    put under the name is replaced unseen: that is the race
//                    of two programs storing one name at once, in which the
//                    later rename wins whatever either looks at, as the
//                    other's would had it come a moment later.
//   file identity    POSIX compares device and inode; Windows the volume's
//                    serial number and the file index (GetFileInformation-
//                    ByHandle), which together name one file on a machine.
//                    On ReFS the index is 128 bits, of which that call gives
//                    64 that Microsoft does not promise unique, and only
//                    Windows 8 gives the rest (FileIdInfo): there two files
//                    may pass for one, and the store goes on as planned, as
//                    it would have a moment earlier.
//   held file        POSIX waits only for a lock, before a write in place;
//                    Windows at each call that meets QUELT.INI. Windows
//                    refuses any open, and the rename, of a file held open
//                    without sharing; POSIX locks refuse no call, and only
//                    a write in place could mix with the holder's writes.
//                    Windows' looks ask for no data of the file, which no
//                    holder's sharing refuses.
//   access list      POSIX copies it, Windows compares the one the
//                    directory gives the new file and writes in place where
//                    they differ. A POSIX ACL is an extended attribute,
//                    copied as it is; Windows reworks a list set on a file
//                    by its rules of inheritance, so a copy need not come
//                    out as the old list. A list that hides itself from the
//                    user (no READ_CONTROL) is one set on the file: written
//                    in place.
//   owner            POSIX gives the new file the old one's owner and
//                    group, or writes in place; Windows compares the new
//                    file's owner with the old one's and writes in place
//                    where they differ. A new file's owner is its maker's
//                    default owner (TokenOwner: the user, or for an
//                    elevated administrator the Administrators group), and
//                    only a holder of the restore privilege
//                    (SeRestorePrivilege), which an ordinary user lacks, may
//                    make another user the owner. A rename would hand the
//                    file to the user, and with it the owner's rights to
//                    read and change its access list whatever the list says;
//                    in place the owner stays.
//   label            POSIX carries a security module's label (SELinux,
//                    Smack) over as an extended attribute; Windows reads
//                    the mandatory integrity label (LABEL_SECURITY_-
//                    INFORMATION, which needs only READ_CONTROL), compares
//                    it with the new file's and writes in place where they
//                    differ. A file without a label counts as medium, and a
//                    new one gets its maker's level; a label set on purpose,
//                    low so that a low-integrity program may write the file
//                    or high so that a medium one may not, would be lost by
//                    a rename, and setting it again needs WRITE_OWNER and,
//                    above the maker's own level, the relabel privilege. In
//                    place keeps it.
//   new file refused POSIX asks in the plan whether the directory takes a
//                    new file and a rename (faccessat), and writes in place
//                    where it does not; Windows learns it from the new
//                    file's CreateFileW, whose access-denied says that the
//                    directory's list lets the user write QUELT.INI but
//                    add no file beside it (the start found the file
//                    writable), and writes in place then. Asking first would
//                    mean working the directory's list out by the rules of
//                    inheritance and the user's groups, which the creation
//                    does exactly.
//   full disk        Windows writes in place where the new file meets a
//                    full disk (ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL) and
//                    the record fits in the room the old file holds
//                    (FILE_STANDARD_INFO's AllocationSize): over the old
//                    bytes it needs no more, and in place is the one way
//                    left that stores it. POSIX fails the store on ENOSPC.
//   no file, no      POSIX creates QUELT.INI directly in an append-only
//   rename           directory (create_directly); Windows needs no such
//                    way, as a directory that takes the new file also
//                    takes its rename to a name not yet there.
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
