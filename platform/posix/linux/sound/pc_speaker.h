// pc_speaker.cpp: the machine's PC speaker, through the timed tone of a
// Linux virtual console (vt) or through the evdev speaker device. One of
// them is taken for the run, in the order speaker.cpp tries them.
#pragma once

#include <stdint.h>

// The devices that the PC-speaker routes open (speaker_devices.cpp); the
// tests of those routes build the program with stand-ins in their place.
struct SpeakerDevices {
    const char *own_terminal;  // the controlling terminal
    const char *evdev_speaker;
};
extern const SpeakerDevices speaker_devices;

// True when the program's own terminal (its controlling terminal, or
// without one the terminal on standard input) is a vt: only there may the
// machine's PC speaker sound, for whoever sits at its keyboard.
bool own_terminal_is_a_vt();

// Each takes the speaker on its device when that accepts a silencing
// request; it then serves the whole run. The own vt's only after
// own_terminal_is_a_vt.
bool take_own_vt_tone();
bool take_evdev_speaker();

// Sounds the tone on the speaker taken, and holds it until the deadline on
// the monotonic clock, through the program's wait (clock.h).
void pc_speaker_tone(uint16_t hz);
void hold_pc_speaker_tone(int64_t deadline_ns);

// Silences the speaker taken; nothing when none is. Safe in a signal
// handler.
void pc_speaker_off();
