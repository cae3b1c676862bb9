// carry_over.cpp: what the user set on the file a rename replaces, given to
// the new file before the record is written into it.
#pragma once

#include "platform/posix/store/target.h"

// Gives the new file `fd` what the user set on target.file. False where
// something would be lost: then the rename may not replace the old file.
bool carry_over_what_the_user_set(const Target &target, int fd);
