// The speaker on Linux. Routes are tried in order on the first tone and the
// first that takes the speaker serves the whole run.
//
// The machine's PC speaker sounds only for a run at one of the machine's
// virtual consoles, where whoever hears it is the one at the keyboard: the
// program's own terminal (its controlling terminal, or without one the
// terminal on standard input) must be a Linux virtual console. There the
// console's own tone comes first, then the sound card, then the other
// PC-speaker routes, for a console whose own tone is refused: the evdev
// speaker device and the console tone on the system consoles. The sound
// card goes before those, as a console may take the tone on a machine that
// has no speaker to sound. Anywhere else (a terminal emulator, tmux, ssh, a
// pipe with no console behind it) the sound card is the only route. With
// no route, the chirp is silent and keeps its timing. Nothing is ever
// written to the screen for it, and nothing in the environment is looked at.
//
// A console tone is timed (KDMKTONE, never the open-ended KIOCSOUND): the
// kernel ends it after tone_lasts_ms unless the next step, or a renewal in
// a longer wait, comes first, so a SIGKILL or a SIGSTOP mid-chirp leaves at
// most that much tone behind. The evdev speaker has no timed tone: a
// SIGKILL or a SIGSTOP mid-chirp leaves it sounding, until the next request
// to it.
//
// The sound card is not told each tone as it comes: the steps of a sweep
// are collected here, each tone with the wait that follows it, and handed
// over whole at speaker_off. Those waits are played rather than slept.
#include "platform/posix/sound/speaker.h"

#include "platform/platform.h"
#include "platform/posix/sound/sound_card.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum Route { untried, silent, sound_card, evdev, console_tone };

// Read by stop_sound_now from signal handlers.
volatile sig_atomic_t route = untried;
volatile sig_atomic_t speaker_fd = -1;

const long pit_clock_hz = 1193181;
// How long each console tone lasts unless renewed; a wait renews it at
// half that.
const unsigned long tone_lasts_ms = 40;

// The divisor of the console tone sounding, 0 when none is.
uint16_t console_divisor = 0;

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

// The length in milliseconds in the high half, the divisor of the PIT clock
// in the low half; a length or a divisor of 0 is silence.
bool send_console_tone(int fd, uint16_t divisor)
{
    const unsigned long length = divisor == 0 ? 0 : tone_lasts_ms;
    return ioctl(fd, KDMKTONE, (unsigned long)(length << 16 | divisor)) == 0;
}

// Only a frequency whose divisor fits the PIT's 16 bits is ever asked for.
uint16_t divisor_of(uint16_t hz)
{
    return hz == 0 ? 0 : (uint16_t)(pit_clock_hz / hz);
}

bool is_virtual_console(int fd)
{
    char keyboard_type;
    return ioctl(fd, KDGKBTYPE, &keyboard_type) == 0;
}

// The controlling terminal, or without one the terminal on standard input;
// -1 when the program has neither.
int open_own_terminal()
{
    const int fd = open_char_device(speaker_devices.own_terminal);
    if (fd >= 0 || !isatty(STDIN_FILENO))
        return fd;
    return fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
}

// A console takes the speaker when it accepts a silencing tone; it keeps
// the descriptor then, else closes it.
bool take_console(int fd)
{
    if (is_virtual_console(fd) && send_console_tone(fd, 0)) {
        speaker_fd = fd;
        route = console_tone;
        return true;
    }
    close(fd);
    return false;
}

bool take_console_at(const char *path)
{
    const int fd = open_char_device(path);
    return fd >= 0 && take_console(fd);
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

void choose_route()
{
    route = silent;
    const int own = open_own_terminal();
    const bool at_a_virtual_console = own >= 0 && is_virtual_console(own);
    if (at_a_virtual_console) {
        if (take_console(own))
            return;
    } else if (own >= 0) {
        close(own);
    }
    if (sound_card_start()) {
        route = sound_card;
        return;
    }
    if (!at_a_virtual_console)
        return;
    if (take_evdev_speaker())
        return;
    for (const char *path : speaker_devices.system_consoles)
        if (take_console_at(path))
            return;
}

void send_pc_speaker_tone(uint16_t hz)
{
    if (route == evdev)
        send_evdev_tone(speaker_fd, hz);
    else if (route == console_tone)
        send_console_tone(speaker_fd, divisor_of(hz));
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
    console_divisor = route == console_tone ? divisor_of(hz) : 0;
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
    console_divisor = 0;
    send_pc_speaker_tone(0);
}

unsigned speaker_renewal_interval_us()
{
    return console_divisor == 0 ? 0 : (unsigned)(tone_lasts_ms * 1000 / 2);
}

void renew_speaker_tone()
{
    if (route == console_tone && console_divisor != 0)
        send_console_tone(speaker_fd, console_divisor);
}

// The player is ended even while the route is still being chosen: it may
// be just starting when the signal comes.
void stop_sound_now()
{
    sound_card_stop_now();
    send_pc_speaker_tone(0);
}
