// A console that Windows made for this program alone: one with a window
// (GetConsoleWindow), and with no other process on it
// (GetConsoleProcessList), such as the shell that started the program or a
// batch file's cmd. There the window goes as the program ends, so that its
// last text would be gone before it is read. A console without a window is
// another program's to read.
#include "platform/windows/own_window.h"

#include "platform/platform.h"
#include "platform/windows/console_keys.h"

#include <windows.h>

namespace {

const char closing_line[] = "\nPress a key to close this window.";

bool is_console(HANDLE handle)
{
    DWORD mode;
    return GetConsoleMode(handle, &mode) != 0;
}

bool console_is_its_own()
{
    if (GetConsoleWindow() == nullptr)
        return false;
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

// A key as the questions take one: Shift, Ctrl and Alt alone, key releases
// and other events wait on. Only whether the key gives a code counts, not
// which code.
void await_one_key(HANDLE input)
{
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputW(input, &record, 1, &count))
            return;
        if (count != 1 || record.EventType != KEY_EVENT)
            continue;
        const KEY_EVENT_RECORD &key = record.Event.KeyEvent;
        if (codes_of_key(key, key.uChar.UnicodeChar != 0 ? '?' : 0).count > 0)
            return;
    }
}

}  // namespace

void keep_own_window_until_read()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!is_console(input) || !is_console(GetStdHandle(STD_OUTPUT_HANDLE)) || !console_is_its_own())
        return;
    FlushConsoleInputBuffer(input);
    console_write(closing_line);
    await_one_key(input);
}
