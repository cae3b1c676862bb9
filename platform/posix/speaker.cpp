// The PC speaker on Linux. Routes are tried in order on the first tone and
// the first that takes the speaker serves the whole run: the evdev speaker
// device, then the console tone ioctl on the program's own terminal when it
// is a virtual console, then on the system consoles. With none, the chirp is
// silent and keeps its timing. Nothing is ever written to the screen for it.
#include "platform/platform.h"
#include "platform/posix/posix_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Route { untried, silent, evdev, console_ioctl };

Route route = Route::untried;
int speaker_fd = -1;

const char evdev_speaker_path[] = "/dev/input/by-path/platform-pcspkr-event-spkr";
const char *const console_paths[] = {"/dev/tty", "/dev/tty0", "/dev/console"};

const long pit_clock_hz = 1193181;

int open_char_device(const char *path)
{
    const int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool send_evdev_tone(int fd, uint16_t hz)
{
    struct input_event event = {};
    event.type = EV_SND;
    event.code = SND_TONE;
    event.value = hz;
    ssize_t n;
    do
        n = write(fd, &event, sizeof event);
    while (n < 0 && errno == EINTR);
    return n == (ssize_t)sizeof event;
}

bool send_console_tone(int fd, uint16_t hz)
{
    return ioctl(fd, KIOCSOUND, hz == 0 ? 0L : pit_clock_hz / hz) == 0;
}

bool is_virtual_console(int fd)
{
    char keyboard_type;
    return ioctl(fd, KDGKBTYPE, &keyboard_type) == 0;
}

// A route takes the speaker when it accepts a silencing request.
void choose_route()
{
    route = Route::silent;
    speaker_fd = open_char_device(evdev_speaker_path);
    if (speaker_fd >= 0) {
        if (send_evdev_tone(speaker_fd, 0)) {
            route = Route::evdev;
            return;
        }
        close(speaker_fd);
    }
    for (const char *path : console_paths) {
        speaker_fd = open_char_device(path);
        if (speaker_fd < 0)
            continue;
        if (is_virtual_console(speaker_fd) && send_console_tone(speaker_fd, 0)) {
            route = Route::console_ioctl;
            return;
        }
        close(speaker_fd);
    }
    speaker_fd = -1;
}

void send_tone(uint16_t hz)
{
    if (route == Route::evdev)
        send_evdev_tone(speaker_fd, hz);
    else if (route == Route::console_ioctl)
        send_console_tone(speaker_fd, hz);
}

}  // namespace

void speaker_tone(uint16_t hz)
{
    if (hz <= 18)
        return;
    if (route == Route::untried)
        choose_route();
    send_tone(hz);
}

void speaker_off()
{
    stop_sound_now();
}

void stop_sound_now()
{
    send_tone(0);
}
