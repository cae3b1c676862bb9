// The chirp on Linux: the speaker's tone and the wait between its steps
// (platform.h). Routes are tried in the order of routes_in_order on the
// first tone, and the first that takes the speaker serves the whole run.
//
// The machine's PC speaker sounds only for a run at one of the machine's
// virtual consoles (vts), where whoever hears it is the one at the keyboard:
// the program's own terminal must be a vt (pc_speaker.h). Anywhere else (a
// terminal emulator, tmux, ssh, a pipe with no vt behind it) the sound card
// is the only route.
// With no route, the chirp is silent and keeps its timing. Nothing is ever
// written to the screen for it, and nothing in the environment is looked at.
//
// The wait is the PC BIOS's: whole ticks (platform/pc/timer.h). Steps in a row
// are chained on one monotonic deadline, so the 255 steps of a chirp add up
// to 255 ticks instead of drifting by the time spent between them.
#include "platform/posix/linux/sound/speaker.h"

#include "platform/platform.h"
#include "platform/pc/timer.h"
#include "platform/posix/linux/process/clock.h"
#include "platform/posix/linux/process/signals.h"
#include "platform/posix/linux/sound/pc_speaker.h"
#include "platform/posix/linux/sound/sound_card.h"

namespace {

enum Route { untried, silent, sound_card, pc_speaker };

// Each route in the order it is tried, and how it is taken; the PC-speaker
// routes only at a vt. Each sounds where those before it do not:
// - the own vt's tone, wherever the kernel lets the program sound it (the
//   vt is its controlling terminal, or the program has CAP_SYS_TTY_CONFIG);
// - the sound card at any other terminal, and at a vt that refuses its tone
//   (the vt on standard input of a run without a controlling terminal, as
//   under setsid, and without that capability);
// - the speaker's input device at such a vt on a machine without a sound
//   card, where the device lets the user write to it. Its tone is not timed
//   and may be left sounding (pc_speaker.cpp), so the card goes first.
// No other vt's tone is tried (/dev/tty0, /dev/console): the kernel lets a
// program sound any vt on the same terms as its own, which has then sounded.
struct RouteToTry {
    Route route;
    bool (*take)();
};
const RouteToTry routes_in_order[] = {
    {pc_speaker, take_own_vt_tone},
    {sound_card, sound_card_start},
    {pc_speaker, take_evdev_speaker},
};

Route route = untried;

const int64_t tick_ns = (int64_t)bios_tick_us * ns_per_us;

// When the waits so far are due to end.
int64_t deadline = 0;

// The tone sounding, 0 Hz when none is.
uint16_t tone_hz = 0;

// The sweep being collected for the sound card.
SoundSweep sweep;

void choose_route()
{
    route = silent;
    const bool at_a_vt = own_terminal_is_a_vt();
    for (const RouteToTry &r : routes_in_order) {
        if ((at_a_vt || r.route != pc_speaker) && r.take()) {
            route = r.route;
            return;
        }
    }
}

// A step is added, or the last one held longer when its tone has not
// changed. A sweep that fills a packet is played there and then, and
// collecting starts again.
void add_step(uint32_t microseconds)
{
    if (sweep.step_count > 0) {
        SoundStep &last = sweep.steps[sweep.step_count - 1];
        if (last.hz == tone_hz && last.microseconds <= UINT32_MAX - microseconds) {
            last.microseconds += microseconds;
            return;
        }
    }
    if (sweep.step_count == sound_sweep_most_steps) {
        sound_card_play(sweep);
        sweep.step_count = 0;
    }
    sweep.steps[sweep.step_count++] = {tone_hz, microseconds};
}

}  // namespace

// The dialogue chirps as the PC BIOS lets it: a tone, then a wait, 255
// times, then the speaker off. Only a PC speaker can be driven that way.
// Everywhere else the sweep is rebuilt from those steps, here: while a tone
// sounds on the sound card, each wait is a step of the sweep collected for
// it, played whole at speaker_off, and its sound is the wait. A wait with
// nothing sounding, or with no route at all, is owed: it is slept once the
// next sound begins, or at speaker_off. So a chirp on the sound card, or a
// silent one, sleeps a few times instead of 255, and the route's set-up on
// the first tone is spent within the chirp's silent steps, not added to it.
// Every wait of the dialogue lies within a chirp.
void speaker_tone(uint16_t hz)
{
    if (hz < lowest_tone_hz)
        return;
    if (route == untried)
        choose_route();
    if (tone_hz == 0 && (route == sound_card || route == pc_speaker))
        wait_until(deadline);
    // The handlers silence a tone that a signal cuts short.
    if (route == pc_speaker) {
        install_signal_handlers();
        pc_speaker_tone(hz);
    }
    tone_hz = route == silent ? 0 : hz;
}

void wait_microseconds(uint32_t n)
{
    const int64_t ticks = ticks_of_wait(n);
    if (ticks == 0)
        return;
    // Go on from the last deadline while that still waits n microseconds;
    // after a longer pause, start afresh from now.
    const int64_t now = monotonic_ns();
    int64_t next = deadline + ticks * tick_ns;
    if (next < now + (int64_t)n * ns_per_us)
        next = now + ticks * tick_ns;
    deadline = next;
    if (tone_hz != 0 && route == pc_speaker)
        hold_pc_speaker_tone(deadline);
    else if (tone_hz != 0 && route == sound_card)
        add_step((uint32_t)(ticks * tick_ns / ns_per_us));
}

// The sweep is heard to its last step, and whatever is owed slept, before
// the chirp returns.
void speaker_off()
{
    if (route == sound_card && sweep.step_count > 0)
        sound_card_play(sweep);
    sweep.step_count = 0;
    tone_hz = 0;
    if (route == pc_speaker)
        pc_speaker_tone(0);
    wait_until(deadline);
}

// The player is ended even while the route is still being chosen: it may
// be just starting when the signal comes.
void stop_sound_now()
{
    sound_card_stop_now();
    pc_speaker_off();
}
