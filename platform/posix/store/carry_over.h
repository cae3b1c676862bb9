// carry_over.cpp: what the user set on the file a rename replaces, given to
// the new file before the record is written into it.
#pragma once

#include "platform/posix/store/target.h"

enum class CarryOver {
    done,
    // The new file cannot be given all of it: a rename would lose it.
    not_all,
    // The name no longer leads to target.file.
    file_replaced,
    // A call failed for a reason that says nothing of what the new file may
    // be given (no descriptor or memory left, a disk error): the store fails.
    failed,
};

// Gives the new file `fd` what the user set on target.file: its owner and
// group, inode flags, extended attributes (the ACL among them) and mode.
CarryOver carry_over_what_the_user_set(const Target &target, int fd);
