// target.cpp: where the store puts the record and whether a rename may put
// it there, worked out from the name as it is at that moment.
#pragma once

#include <limits.h>
#include <stdint.h>
#include <sys/types.h>

// What the store needs to know of a file or a directory, from statx.
struct FileStatus {
    mode_t mode;
    uid_t uid;
    gid_t gid;
    dev_t device;
    ino_t inode;
    uint64_t size;
    uint64_t attributes;  // STATX_ATTR_*
};

// Where the record goes: the file `name` in the directory `directory`.
struct Target {
    int directory = -1;  // open for reading, or O_PATH where it may not be read
    char name[NAME_MAX + 1] = "";
    bool exists = false;
    FileStatus file = {};  // the file to replace, when it exists
    // The directory takes a new file and lets it be renamed over the name,
    // and the file is no mount point: the fact by which write_the_record
    // (settings_storage.cpp) chooses the way.
    bool may_rename = false;
};

// Fills `status` for `name` in the directory `at`, as statx does with
// `flags`; false when statx fails (errno tells why).
bool read_status(int at, const char *name, int flags, FileStatus &status);

// Whether the two are one file.
bool same_file(const FileStatus &a, const FileStatus &b);

// Follows `name`, in the directory `start` (AT_FDCWD: the current one), to
// the file the record replaces or creates, and finds whether a rename may
// put it there; false when the record cannot be stored there by any way.
// The target's directory, once opened, is the caller's to close, also after
// a refusal.
bool plan_the_store(Target &target, int start, const char *name);
