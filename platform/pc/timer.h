// The PC's timing behind the chirp: the interval timer (PIT), whose
// channel 2 sounds the speaker at its clock divided by a 16-bit count, and
// the BIOS wait (interrupt 15h, function 86h), which counts in ticks of the
// real-time clock. QUELTCFG.COM programs the PIT with these: its 8086
// assembly takes the constants' values from here through its build
// (platform/dos/CMakeLists.txt), which reads them as `const TYPE name =
// NUMBER;`. The other builds sound and time the chirp as the PC does.
#pragma once

#include <stdint.h>

const uint32_t pit_clock_hz = 1193181;

// The lowest tone the speaker sounds: at 18 Hz and below the divisor (66287
// for 18 Hz) does not fit the PIT's 16-bit count, and the speaker is left
// as it is.
const uint16_t lowest_tone_hz = 19;

// The PIT's count for a tone of lowest_tone_hz or more.
inline uint16_t pit_divisor(uint16_t hz)
{
    return (uint16_t)(pit_clock_hz / hz);
}

// The BIOS waits in whole ticks of the real-time clock's 1024 Hz interrupt,
// 976 microseconds as the BIOS counts them. QUELTCFG.COM hands the BIOS the
// microseconds asked for, and the BIOS rounds them itself; the other builds
// round a wait to whole ticks with ticks_of_wait.
const uint32_t bios_tick_us = 976;

// Where the BIOS has no wait (a PC/XT's), QUELTCFG.COM times one with the
// PIT's channel 0, which every PC BIOS runs for its clock in mode 3 with a
// count of 65536: the count falls by 2 at each clock, so a tick is
// 976 us * 1193181 Hz * 2 = 2329.1 counts, rounded up.
const uint16_t pit_counts_per_bios_tick = 2330;

// The ticks a wait of `microseconds` takes: rounded up, so that no wait is
// shorter than asked for, and a wait of 0 takes none.
inline uint32_t ticks_of_wait(uint32_t microseconds)
{
    return microseconds / bios_tick_us + (microseconds % bios_tick_us != 0 ? 1 : 0);
}
