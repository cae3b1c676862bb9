// A stand-in for the program's own signal handling: SIGUSR1 silences the
// speaker at once and the run goes on, as after a stop and a continue.
#include "platform/posix/posix_platform.h"

#include <signal.h>

namespace {

void on_stop_signal(int)
{
    stop_sound_now();
}

struct StopSignal {
    StopSignal()
    {
        struct sigaction action = {};
        action.sa_handler = on_stop_signal;
        action.sa_flags = SA_RESTART;
        sigaction(SIGUSR1, &action, nullptr);
    }
} stop_signal;

}  // namespace
