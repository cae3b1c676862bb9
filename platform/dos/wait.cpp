#include "platform/platform.h"
#include "platform/dos/bios.h"

// The BIOS wait (interrupt 15h, function 86h). A BIOS without it, or one
// whose timer is busy, returns at once with carry set: the chirp is then
// only shorter.
void wait_microseconds(uint32_t n)
{
    BiosRegs &regs = bios_regs;
    regs.ax = 0x8600;
    regs.cx = (uint16_t)(n >> 16);
    regs.dx = (uint16_t)n;
    intcall(0x15);
}
