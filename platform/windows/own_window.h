// own_window.cpp: a console window made for this program alone, kept open
// until it has been read.
#pragma once

// Where the program's console was made for it alone (as when Explorer
// starts it, and the window closes as the program ends) and is both its
// input and its output: drops the keys typed ahead, writes the closing
// line and waits for one key. The run's status is decided by then: a
// Ctrl-Break or the window closed during the wait ends the process with it
// (process.cpp's control handler).
// Anywhere else (cmd, PowerShell, a batch file, a console without a window,
// redirected input or output) returns at once.
void keep_own_window_until_read();
