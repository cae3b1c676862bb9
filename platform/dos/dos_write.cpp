// The one write into DOS, shared by the console and the settings file.
#include "platform/dos/bios.h"

bool dos_write(uint16_t handle, const void *bytes, uint16_t count)
{
    BiosRegs &regs = bios_regs;
    regs.ax = 0x4000;
    regs.bx = handle;
    regs.cx = count;
    regs.dx = near_address(bytes);
    return dos_call() && regs.ax == regs.cx;  // DOS keeps CX, the count
}
