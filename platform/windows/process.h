// process.cpp: the start and the end of the process (platform.h), and this.
#pragma once

#include <windows.h>

// The control handler that start_platform sets: ends the process itself,
// on every event that comes to it. The test build calls it as Windows
// would, on a thread of its own.
BOOL WINAPI on_console_event(DWORD event);
