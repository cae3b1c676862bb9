#include "platform/posix/linux/sound/pc_speaker.h"

#ifndef QUELT_OWN_TERMINAL_PATH
#define QUELT_OWN_TERMINAL_PATH "/dev/tty"
#endif
#ifndef QUELT_EVDEV_SPEAKER_PATH
#define QUELT_EVDEV_SPEAKER_PATH "/dev/input/by-path/platform-pcspkr-event-spkr"
#endif

const SpeakerDevices speaker_devices = {
    QUELT_OWN_TERMINAL_PATH,
    QUELT_EVDEV_SPEAKER_PATH,
};
