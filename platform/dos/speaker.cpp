// The PC speaker, fed by channel 2 of the interval timer. The gate and data
// bits of port 61h stay as they are while a tone sounds, so a new pitch
// follows the old one without a gap.
#include "platform/platform.h"
#include "platform/dos/bios.h"
#include "platform/pc/timer.h"

namespace {

const uint16_t speaker_port = 0x61;
const uint16_t pit_control_port = 0x43;
const uint16_t pit_channel2_port = 0x42;

const uint8_t speaker_gate_and_data = 0x03;
// Channel 2, low byte then high byte, mode 3 (square wave), binary count.
const uint8_t channel2_square_wave = 0xB6;

}  // namespace

// Below the lowest tone the divisor does not fit the timer's 16-bit count.
void speaker_tone(uint16_t hz)
{
    if (hz < lowest_tone_hz)
        return;
    const uint16_t divisor = pit_divisor(hz);
    const uint8_t speaker = inb(speaker_port);
    if ((speaker & speaker_gate_and_data) == 0) {
        outb(speaker | speaker_gate_and_data, speaker_port);
        outb(channel2_square_wave, pit_control_port);
    }
    outb((uint8_t)divisor, pit_channel2_port);
    outb((uint8_t)(divisor >> 8), pit_channel2_port);
}

void speaker_off()
{
    outb(inb(speaker_port) & ~speaker_gate_and_data, speaker_port);
}
