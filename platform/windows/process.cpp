// The end of the run, and the console given back on every way out that
// Windows tells a console program about: the normal end, Ctrl-Break, the
// console window closed, a logoff or a shutdown. Each of those but the
// normal end comes to the control handler on a thread of its own; it waits
// for a store under way to finish (settings_storage.h), gives the console
// back and lets the system's default end the process. A process killed
// from outside (TerminateProcess) gets no say: the console's next program
// finds the modes as this one left them.
//
// Critical errors keep the system's own handling: no SetErrorMode.
#include "platform/platform.h"
#include "platform/windows/console.h"
#include "platform/windows/own_window.h"
#include "platform/windows/process.h"
#include "platform/windows/settings_storage.h"

#include <windows.h>

namespace {

BOOL WINAPI on_console_event(DWORD)
{
    wait_for_the_store();
    give_back_console();
    return FALSE;
}

}  // namespace

void watch_the_ways_out()
{
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void end_process(int status)
{
    speaker_off();
    keep_own_window_until_read(status);
    give_back_console();
    ExitProcess((UINT)(status & 0xFF));
}
