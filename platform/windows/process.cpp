// The start and the end of the run, and the console given back on the ways
// out that Windows tells this console program about: the normal end, and on
// the control handler the events that come to it (Microsoft's
// HandlerRoutine and SetConsoleCtrlHandler pages): Ctrl-Break; Ctrl-C where
// the input is redirected, so that the console's mode is not changed and
// the console still sends it (at a console in single-key mode Ctrl-C is a
// key); and the console closed, after which Windows ends the process in
// about five seconds whatever the handler does. A logoff or a shutdown does
// not come to it: winmm loads user32, and a console program that does gets
// neither event (nor would an interactive program outlive them). Neither
// does a process killed from outside (TerminateProcess): the console's next
// program finds the modes as this one left them.
//
// Each event comes on a thread of its own. The handler waits for a store
// under way to finish, so that QUELT.INI is the old file or the new record
// and no new file is left beside it; on a close it first stops a wait for
// a held file, which the end to come would cut off (settings_storage.h).
// It then gives the console back and ends the process itself: with the
// run's status once the run has decided it (in the wait of a window of its
// own), else with the store's status where a store was made and 255 where
// none was, so that a batch file's IF ERRORLEVEL 1 or PowerShell's
// $LASTEXITCODE sees a run that did not store (Windows' own end would be
// STATUS_CONTROL_C_EXIT, which IF ERRORLEVEL takes for a success). Where the end comes anyway
// during a store (the close's five seconds, a logoff, a kill), the rename
// is one step: QUELT.INI is the old file or the new record, and a stray
// new file beside it is the most that is left; a record written in place
// (settings_storage.cpp) may be cut off halfway.
//
// Critical errors keep the system's own handling: no SetErrorMode.
#include "platform/platform.h"
#include "platform/windows/console.h"
#include "platform/windows/own_window.h"
#include "platform/windows/process.h"
#include "platform/windows/settings_storage.h"

#include <windows.h>

namespace {

// The run's exit status once end_process has it; -1 until then.
volatile LONG decided_status = -1;

}  // namespace

BOOL WINAPI on_console_event(DWORD event)
{
    LONG status = decided_status;
    if (status < 0) {
        if (event == CTRL_CLOSE_EVENT)
            stop_waiting_for_a_held_file();
        status = wait_for_the_store() & 0xFF;
    }
    give_back_console();
    ExitProcess((UINT)status);
}

// The control handler comes before the console's mode changes, so that
// every way out that Windows tells the program about gives it back.
void start_platform()
{
    SetConsoleCtrlHandler(on_console_event, TRUE);
    start_console();
}

void end_process(int status)
{
    InterlockedExchange(&decided_status, status & 0xFF);
    speaker_off();
    keep_own_window_until_read();
    give_back_console();
    ExitProcess((UINT)(status & 0xFF));
}
