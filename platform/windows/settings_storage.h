// settings_storage.cpp: the settings file's storage (platform.h), and this.
#pragma once

// Returns once no store is under way, and keeps any from starting: for a
// way out of the process that comes on another thread, so that it ends
// the process with QUELT.INI the old file or the new record and no new
// file left beside it.
void wait_for_the_store();
