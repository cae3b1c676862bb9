// QUELT.INI on a DOS disk. The open never empties an existing file, so the
// old settings survive any run that ends before the close; the replace
// then writes the record from the start and cuts the file after it.
#include "platform/platform.h"
#include "platform/dos/bios.h"

namespace {

const uint16_t file_not_found = 2;

// Function 40h with CX = 0 cuts the file at the current position.
bool write_all(int handle, const uint8_t *bytes, uint16_t count)
{
    BiosRegs regs = {};
    regs.ax = 0x4000;
    regs.bx = (uint16_t)handle;
    regs.cx = count;
    regs.dx = near_address(bytes);
    return dos_call(regs) && regs.ax == count;
}

bool seek_to_start(int handle)
{
    BiosRegs regs = {};
    regs.ax = 0x4200;
    regs.bx = (uint16_t)handle;
    return dos_call(regs);
}

bool close_handle(int handle)
{
    BiosRegs regs = {};
    regs.ax = 0x3E00;
    regs.bx = (uint16_t)handle;
    return dos_call(regs);
}

}  // namespace

// Open for writing (3Dh, access 1) fails on a read-only file and on a
// directory; only a file that is not there at all is created (3Ch).
int file_open_keeping_contents(const char *name)
{
    BiosRegs regs = {};
    regs.ax = 0x3D01;
    regs.dx = near_address(name);
    if (dos_call(regs))
        return regs.ax;
    if (regs.ax != file_not_found)
        return -1;
    regs = {};
    regs.ax = 0x3C00;
    regs.cx = 0;  // normal attributes
    regs.dx = near_address(name);
    return dos_call(regs) ? regs.ax : -1;
}

// A short write is a full disk. The bytes go out as they are: a 0Ah or 0Dh
// in the record stays one byte.
int file_store_and_close(int handle, const uint8_t *bytes, uint16_t count)
{
    const bool written = seek_to_start(handle) && write_all(handle, bytes, count)
                         && write_all(handle, bytes, 0);
    const bool closed = close_handle(handle);
    return written && closed ? 0 : -1;
}

int file_close_unchanged(int handle)
{
    return close_handle(handle) ? 0 : -1;
}
