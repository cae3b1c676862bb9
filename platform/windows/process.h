// process.cpp: the end of the process (platform.h), and this.
#pragma once

#include <windows.h>

// From here on the console is given back on every way out that Windows
// tells the program about. Called before the console's modes change.
void watch_the_ways_out();

// The control handler that watch_the_ways_out sets: ends the process
// itself, on every event that comes to it. The test build calls it as
// Windows would, on a thread of its own.
BOOL WINAPI on_console_event(DWORD event);
