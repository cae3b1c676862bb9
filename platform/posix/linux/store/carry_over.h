// carry_over.cpp: what the user set on the file a rename replaces, given to
// the new file before the record is written into it.
#pragma once

#include "platform/posix/linux/store/target.h"

// How the carry-over ended, and each way of writing the record: one type,
// as what ends the carry-over short ends the rename for the same reason.
enum class Outcome {
    // All given; of a way, the record stored.
    done,
    // The new file cannot be given all of it, or the rename cannot replace
    // the file (a mount point): write_the_record writes in place instead.
    not_by_renaming,
    // The name no longer leads to target.file: the store is planned again.
    file_replaced,
    // A call failed for a reason that says nothing of what the new file may
    // be given (no descriptor or memory left, a disk error): the store fails.
    failed,
};

// Gives the new file `fd` what the user set on target.file: its owner and
// group, inode flags, extended attributes (the ACL among them) and mode.
Outcome carry_over_what_the_user_set(const Target &target, int fd);
