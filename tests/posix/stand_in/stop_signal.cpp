// A stand-in for the program's own signal handling: SIGURG, which the program
// leaves alone, silences the speaker at once and the run goes on, as after a
// stop and a continue.
#include "platform/posix/linux/sound/speaker.h"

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
        sigaction(SIGURG, &action, nullptr);
    }
} stop_signal;

}  // namespace
