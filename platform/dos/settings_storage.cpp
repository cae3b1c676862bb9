// QUELT.INI on a DOS disk. The open never empties an existing file, so the
// old settings survive any run that ends before the store; the store then
// writes the record from the start and cuts the file after it.
#include "platform/platform.h"
#include "platform/dos/bios.h"

namespace {

const uint16_t file_not_found = 2;

bool seek_to_start(int handle)
{
    BiosRegs &regs = bios_regs;
    regs.ax = 0x4200;
    regs.bx = (uint16_t)handle;
    regs.cx = 0;  // CX:DX, the offset
    regs.dx = 0;
    return dos_call();
}

}  // namespace

// Open for writing (3Dh, access 1) fails on a read-only file and on a
// directory; only a file that is not there at all is created (3Ch).
int file_open_keeping_contents(const char *name)
{
    BiosRegs &regs = bios_regs;
    regs.ax = 0x3D01;
    regs.dx = near_address(name);
    if (dos_call())
        return regs.ax;
    if (regs.ax != file_not_found)
        return -1;
    regs.ax = 0x3C00;
    regs.cx = 0;  // normal attributes
    regs.dx = near_address(name);
    return dos_call() ? regs.ax : -1;
}

// A short write is a full disk; a write of no bytes cuts the file at the
// current position. The bytes go out as they are: a 0Ah or 0Dh in the
// record stays one byte.
int file_store_and_close(int handle, const uint8_t *bytes, uint16_t count)
{
    const bool written = seek_to_start(handle) && dos_write(handle, bytes, count)
                         && dos_write(handle, bytes, 0);
    return file_close_unchanged(handle) == 0 && written ? 0 : -1;
}

int file_close_unchanged(int handle)
{
    BiosRegs &regs = bios_regs;
    regs.ax = 0x3E00;
    regs.bx = (uint16_t)handle;
    return dos_call() ? 0 : -1;
}
