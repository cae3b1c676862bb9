// settings_storage.cpp: the settings file's storage (platform.h), and this.
#pragma once

#include <windows.h>

#include <stdint.h>

// A file as Windows knows it whatever its name: its volume and its index
// on that volume.
struct FileIdentity {
    DWORD volume;
    DWORD index_high;
    DWORD index_low;
};

// What the store knows of QUELT.INI, as the plan found it.
struct Target {
    bool exists = false;
    DWORD attributes = 0;
    FileIdentity file = {};  // the file to replace, when it exists
    uint64_t room = 0;       // the bytes it holds on the disk
    // No reparse point or alternate data streams, which a rename would
    // lose, and an owner, access list and label that can be read, to be
    // compared with the new file's: the fact by which write_the_record
    // chooses the way.
    bool may_rename = true;
    PSECURITY_DESCRIPTOR security = nullptr;  // holds the three below
    PSID owner = nullptr;
    PACL access_list = nullptr;
    PACL label = nullptr;  // the integrity label, none where it has none
};

// How each way of writing the record ended; the same members as the POSIX
// store's, for the same ends.
enum class Outcome {
    // The record stored.
    done,
    // The new file cannot be made or written for a reason that leaves the
    // old file to write over, or comes out with another owner, access
    // list or label: write_the_record writes in place instead.
    not_by_renaming,
    // The name no longer leads to target.file: the store is planned again.
    file_replaced,
    // A call failed for any other reason: the store fails.
    failed,
};

// For a way out of the process that comes on another thread. Returns once
// no store is under way, and keeps any from starting, so that the process
// ends with QUELT.INI the old file or the new record and no new file left
// beside it. The result is the store's, 0 or -1, where one was made, and
// -1 where none was.
int wait_for_the_store();

// Ends a wait for a held file at once, and any to come, as a failed store:
// for a way out after which Windows ends the process in any case.
void stop_waiting_for_a_held_file();
