// A vt tone is timed (KDMKTONE, never the open-ended KIOCSOUND): the kernel
// ends it after tone_lasts_ms unless the next step, or a renewal in a
// longer wait, comes first, so a SIGKILL or a SIGSTOP mid-chirp leaves at
// most that much tone behind. The evdev speaker has no timed tone: a
// SIGKILL or a SIGSTOP mid-chirp leaves it sounding, until the next request
// to it.
#include "platform/posix/linux/sound/pc_speaker.h"

#include "platform/pc/timer.h"
#include "platform/posix/linux/process/clock.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum Kind { none, vt_tone, evdev_tone };

// Read by pc_speaker_off from signal handlers.
volatile sig_atomic_t kind = none;
volatile sig_atomic_t speaker_fd = -1;

// The own terminal while it is a vt and not yet taken or given up.
int own_vt_fd = -1;

// How long each vt tone lasts unless renewed; a wait renews it at half that.
const unsigned long tone_lasts_ms = 40;

// The divisor of the vt tone sounding, 0 when none is.
uint16_t vt_divisor = 0;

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
    return write(fd, &event, sizeof event) == (ssize_t)sizeof event;
}

// The length in milliseconds in the high half, the divisor of the PIT clock
// in the low half; a length or a divisor of 0 is silence.
bool send_vt_tone(int fd, uint16_t divisor)
{
    const unsigned long length = divisor == 0 ? 0 : tone_lasts_ms;
    return ioctl(fd, KDMKTONE, (unsigned long)(length << 16 | divisor)) == 0;
}

// Only a frequency whose divisor fits the PIT's 16 bits is ever asked for.
uint16_t divisor_of(uint16_t hz)
{
    return hz == 0 ? 0 : pit_divisor(hz);
}

bool is_vt(int fd)
{
    char keyboard_type;
    return ioctl(fd, KDGKBTYPE, &keyboard_type) == 0;
}

int open_own_terminal()
{
    const int fd = open_char_device(speaker_devices.own_terminal);
    if (fd >= 0 || !isatty(STDIN_FILENO))
        return fd;
    return fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
}

// A vt takes the speaker when it accepts a silencing tone; it keeps the
// descriptor then, else closes it.
bool take_vt_tone(int fd)
{
    if (fd < 0)
        return false;
    if (is_vt(fd) && send_vt_tone(fd, 0)) {
        speaker_fd = fd;
        kind = vt_tone;
        return true;
    }
    close(fd);
    return false;
}

void send_tone(uint16_t hz)
{
    if (kind == evdev_tone)
        send_evdev_tone(speaker_fd, hz);
    else if (kind == vt_tone)
        send_vt_tone(speaker_fd, divisor_of(hz));
}

}  // namespace

bool own_terminal_is_a_vt()
{
    const int fd = open_own_terminal();
    if (fd >= 0 && is_vt(fd)) {
        own_vt_fd = fd;
        return true;
    }
    if (fd >= 0)
        close(fd);
    return false;
}

bool take_own_vt_tone()
{
    const int fd = own_vt_fd;
    own_vt_fd = -1;
    return take_vt_tone(fd);
}

bool take_evdev_speaker()
{
    const int fd = open_char_device(speaker_devices.evdev_speaker);
    if (fd < 0)
        return false;
    if (send_evdev_tone(fd, 0)) {
        speaker_fd = fd;
        kind = evdev_tone;
        return true;
    }
    close(fd);
    return false;
}

void pc_speaker_tone(uint16_t hz)
{
    send_tone(hz);
    vt_divisor = kind == vt_tone ? divisor_of(hz) : 0;
}

// A vt tone is renewed on the way through a wait longer than half its
// length.
void hold_pc_speaker_tone(int64_t deadline_ns)
{
    for (;;) {
        int64_t until = deadline_ns;
        if (vt_divisor != 0) {
            const int64_t renewal = monotonic_ns() + (int64_t)tone_lasts_ms * ns_per_ms / 2;
            if (renewal < deadline_ns)
                until = renewal;
        }
        wait_until(until);
        if (until == deadline_ns)
            return;
        send_vt_tone(speaker_fd, vt_divisor);
    }
}

void pc_speaker_off()
{
    send_tone(0);
}
