// The speaker on Linux. Routes are tried in order on the first tone and the
// first that takes the speaker serves the whole run. The PC speaker of the
// program's own terminal comes first when that is a virtual console; else
// the sound card, so that it is heard on a desktop or over ssh, then the
// other PC-speaker routes: the evdev speaker device and the console tone
// ioctl on the system consoles. The sound card goes before those, as a
// console may take the ioctl on a machine that has no speaker to sound.
// With no route, the chirp is silent and keeps its timing. Nothing is ever
// written to the screen for it.
//
// The sound card is not told each tone as it comes: the steps of a sweep
// are collected here, each tone with the wait that follows it, and handed
// over whole at speaker_off. Those waits are played rather than slept.
#include "platform/posix/speaker.h"

#include "platform/platform.h"
#include "platform/posix/signals.h"
#include "platform/posix/sound_card.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum Route { untried, silent, sound_card, evdev, console_ioctl };

// Read by stop_sound_now from signal handlers.
volatile sig_atomic_t route = untried;
volatile sig_atomic_t speaker_fd = -1;

const long pit_clock_hz = 1193181;

// The sweep being collected for the sound card, and the tone sounding in
// it; 0 Hz when none is.
SoundSweep sweep;
uint16_t sweep_hz = 0;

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
bool take_console(const char *path)
{
    const int fd = open_char_device(path);
    if (fd < 0)
        return false;
    if (is_virtual_console(fd) && send_console_tone(fd, 0)) {
        speaker_fd = fd;
        route = console_ioctl;
        return true;
    }
    close(fd);
    return false;
}

bool take_evdev_speaker()
{
    const int fd = open_char_device(speaker_devices.evdev_speaker);
    if (fd < 0)
        return false;
    if (send_evdev_tone(fd, 0)) {
        speaker_fd = fd;
        route = evdev;
        return true;
    }
    close(fd);
    return false;
}

// The handlers come first: a signal must silence whatever is chosen.
void choose_route()
{
    install_signal_handlers();
    route = silent;
    if (take_console(speaker_devices.own_terminal))
        return;
    if (sound_card_start()) {
        route = sound_card;
        return;
    }
    if (take_evdev_speaker())
        return;
    for (const char *path : speaker_devices.system_consoles)
        if (take_console(path))
            return;
}

void send_pc_speaker_tone(uint16_t hz)
{
    if (route == evdev)
        send_evdev_tone(speaker_fd, hz);
    else if (route == console_ioctl)
        send_console_tone(speaker_fd, hz);
}

// A step is added, or the last one held longer when its tone has not
// changed. A sweep that fills a packet is played there and then, and
// collecting starts again.
void add_step(uint32_t microseconds)
{
    if (sweep.step_count > 0) {
        SoundStep &last = sweep.steps[sweep.step_count - 1];
        if (last.hz == sweep_hz && last.microseconds <= UINT32_MAX - microseconds) {
            last.microseconds += microseconds;
            return;
        }
    }
    if (sweep.step_count == sound_sweep_most_steps) {
        sound_card_play(sweep);
        sweep.step_count = 0;
    }
    sweep.steps[sweep.step_count++] = {sweep_hz, microseconds};
}

}  // namespace

void speaker_tone(uint16_t hz)
{
    if (hz <= 18)
        return;
    if (route == untried)
        choose_route();
    if (route == sound_card)
        sweep_hz = hz;
    else
        send_pc_speaker_tone(hz);
}

bool speaker_plays_wait(unsigned microseconds)
{
    if (route != sound_card || sweep_hz == 0)
        return false;
    add_step(microseconds);
    return true;
}

// The sweep is heard to its last step before the chirp returns.
void speaker_off()
{
    if (route == sound_card && sweep.step_count > 0)
        sound_card_play(sweep);
    sweep.step_count = 0;
    sweep_hz = 0;
    send_pc_speaker_tone(0);
}

// The player is ended even while the route is still being chosen: it may
// be just starting when the signal comes.
void stop_sound_now()
{
    sound_card_stop_now();
    send_pc_speaker_tone(0);
}
