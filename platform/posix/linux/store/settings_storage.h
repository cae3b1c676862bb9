// settings_storage.cpp: QUELT.INI's store (platform.h), and this.
#pragma once

// Takes away the new file of a store under way, if there is one, so that a
// run ended by a signal leaves nothing behind. Safe in a signal handler.
void remove_unfinished_file();
