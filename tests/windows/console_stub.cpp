// The console as QUELT_CONSOLE describes it (console_stub.h).
#include "platform/windows/process.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

namespace {

struct Described {
    bool given;
    int window;
    DWORD count;
    DWORD event;  // 0 for none: CTRL_C_EVENT is never sent
};

Described described()
{
    Described d = {false, 0, 0, 0};
    const char *text = getenv("QUELT_CONSOLE");
    if (text != nullptr)
        d.given = sscanf(text, "%d %lu %lu", &d.window, &d.count, &d.event) >= 2;
    return d;
}

DWORD WINAPI deliver(LPVOID event)
{
    on_console_event((DWORD)(ULONG_PTR)event);
    return 0;
}

}  // namespace

HWND WINAPI stub_GetConsoleWindow()
{
    const Described d = described();
    if (!d.given)
        return GetConsoleWindow();
    return d.window ? (HWND)GetModuleHandleW(nullptr) : nullptr;
}

DWORD WINAPI stub_GetConsoleProcessList(LPDWORD list, DWORD size)
{
    const Described d = described();
    if (!d.given)
        return GetConsoleProcessList(list, size);
    for (DWORD i = 0; i < d.count && i < size; ++i)
        list[i] = GetCurrentProcessId() + 4 * i;
    return d.count;
}

// The event comes once, at the first read: the program ends with it.
BOOL WINAPI stub_ReadConsoleInputW(HANDLE input, PINPUT_RECORD records, DWORD length,
                                   LPDWORD read)
{
    static bool delivered = false;
    const Described d = described();
    if (d.given && d.event != 0 && !delivered) {
        delivered = true;
        CloseHandle(CreateThread(nullptr, 0, deliver, (LPVOID)(ULONG_PTR)d.event, 0, nullptr));
    }
    return ReadConsoleInputW(input, records, length, read);
}
