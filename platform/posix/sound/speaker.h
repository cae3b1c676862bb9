// The speaker (platform.h), and what the rest of the platform asks of it.
#pragma once

// speaker.cpp

// True when the speaker plays this wait as a step of the sweep it is
// collecting for the sound card; the caller then does not sleep it.
bool speaker_plays_wait(unsigned microseconds);

// A console tone is timed: it ends by itself unless it is renewed. The
// longest a wait may sleep before renew_speaker_tone, in microseconds, or 0
// while nothing needs renewing.
unsigned speaker_renewal_interval_us();
void renew_speaker_tone();

// Silences the speaker at once, ending the sound card player if one runs.
// Safe to call from a signal handler: it only kills the player and issues
// the off request on a PC-speaker route already chosen.
void stop_sound_now();

// speaker_devices.cpp: the devices that the PC-speaker routes open; the
// tests of those routes build the program with stand-ins in their place.
struct SpeakerDevices {
    const char *own_terminal;  // the controlling terminal
    const char *evdev_speaker;
    const char *system_consoles[2];  // the foreground console first
};
extern const SpeakerDevices speaker_devices;
