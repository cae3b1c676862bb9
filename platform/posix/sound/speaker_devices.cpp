#include "platform/posix/sound/pc_speaker.h"

#ifndef QUELT_OWN_TERMINAL_PATH
#define QUELT_OWN_TERMINAL_PATH "/dev/tty"
#endif
#ifndef QUELT_EVDEV_SPEAKER_PATH
#define QUELT_EVDEV_SPEAKER_PATH "/dev/input/by-path/platform-pcspkr-event-spkr"
#endif
#ifndef QUELT_FOREGROUND_CONSOLE_PATH
#define QUELT_FOREGROUND_CONSOLE_PATH "/dev/tty0"
#endif
#ifndef QUELT_SYSTEM_CONSOLE_PATH
#define QUELT_SYSTEM_CONSOLE_PATH "/dev/console"
#endif

const SpeakerDevices speaker_devices = {
    QUELT_OWN_TERMINAL_PATH,
    QUELT_EVDEV_SPEAKER_PATH,
    {QUELT_FOREGROUND_CONSOLE_PATH, QUELT_SYSTEM_CONSOLE_PATH},
};
