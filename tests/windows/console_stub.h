// The test build's stand-ins for what tells the program whether its console
// is its own (platform/windows/own_window.cpp, which own_window_with_stub.cpp
// compiles after this), so that a console of the tests, which has no window
// and has the console driver on it too, can stand for any other:
// QUELT_CONSOLE="WINDOW COUNT [EVENT]" has GetConsoleWindow give a window
// (WINDOW 1) or none (0) and GetConsoleProcessList count COUNT processes,
// this one first; with EVENT, the program's control handler is called, on
// a thread of its own as Windows calls it, with that event (decimal, a
// CTRL_*_EVENT) once the wait for the closing key reads the console, after
// the closing line: wine gives a console of the tests no Ctrl-Break to send
// and has no window to close. Without QUELT_CONSOLE the calls are the
// system's.
#pragma once

#include <windows.h>

HWND WINAPI stub_GetConsoleWindow();
DWORD WINAPI stub_GetConsoleProcessList(LPDWORD, DWORD);
BOOL WINAPI stub_ReadConsoleInputW(HANDLE, PINPUT_RECORD, DWORD, LPDWORD);

#define GetConsoleWindow stub_GetConsoleWindow
#define GetConsoleProcessList stub_GetConsoleProcessList
#define ReadConsoleInputW stub_ReadConsoleInputW
