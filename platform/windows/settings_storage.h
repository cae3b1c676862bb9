// settings_storage.cpp: the settings file's storage (platform.h), and this.
#pragma once

// For a way out of the process that comes on another thread. Returns once
// no store is under way, and keeps any from starting, so that the process
// ends with QUELT.INI the old file or the new record and no new file left
// beside it. The result is the store's, 0 or -1, where one was made, and
// -1 where none was.
int wait_for_the_store();

// Ends a wait for a held file at once, and any to come, as a failed store:
// for a way out after which Windows ends the process in any case.
void stop_waiting_for_a_held_file();
