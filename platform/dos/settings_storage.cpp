// QUELT.INI on a DOS disk. An existing file is opened at the start without
// emptying it, so the old settings survive any run that ends before the
// store; the store writes the record over it and cuts the file after it.
// A missing file is only tried at the start (created, closed and removed
// again) and created for real at the store, so a run that ends early, by
// the end of its keys or by Ctrl-C, leaves no file where there was none.
#include "platform/platform.h"
#include "platform/dos/bios.h"

namespace {

// The DOS functions that take the file's name in DX.
const uint16_t open_for_writing = 0x3D01;  // fails on a read-only file or a directory
const uint16_t create_new_file = 0x5B00;   // fails where the name is taken
const uint16_t remove_file = 0x4100;

uint16_t file_name;  // near address of the name the open was given
bool creating;       // there was no file at the start: the store makes it

// CX = 0: a file that the call creates gets normal attributes.
bool call_on_file_name(uint16_t function)
{
    BiosRegs &regs = bios_regs;
    regs.ax = function;
    regs.cx = 0;
    regs.dx = file_name;
    return dos_call();
}

}  // namespace

// Where the open fails on a name that is taken (a read-only file, a
// directory), the create fails too; where it fails for want of a file, the
// create and the removal find out whether the directory takes a new file
// and gives it back. Either way a refusal comes before the first question.
// The handle then returned was closed again: the store makes its own.
int file_open_keeping_contents(const char *name)
{
    BiosRegs &regs = bios_regs;
    file_name = near_address(name);
    if (call_on_file_name(open_for_writing))
        return regs.ax;
    if (!call_on_file_name(create_new_file))
        return -1;
    const int handle = regs.ax;
    file_close_unchanged(handle);
    creating = true;
    return call_on_file_name(remove_file) ? handle : -1;
}

// An existing file is written from its start: nothing has moved it since
// the open. A short write is a full disk; a write of no bytes (which reads
// no buffer) cuts the file at the current position. The bytes go out as
// they are: a 0Ah or 0Dh in the record stays one byte. The close writes
// the file's last sectors and its directory entry, so only a close that
// succeeds stores the record. A file the store created and could not fill
// is removed again; a create that fails (the name taken since the start)
// leaves the name alone.
int file_store_and_close(int handle, const uint8_t *bytes, uint16_t count)
{
    if (creating) {
        if (!call_on_file_name(create_new_file))
            return -1;
        handle = bios_regs.ax;
    }
    const uint16_t file = (uint16_t)handle;
    const bool written = dos_write(file, bytes, count) && dos_write(file, nullptr, 0);
    const bool stored = file_close_unchanged(file) == 0 && written;
    if (!stored && creating)
        call_on_file_name(remove_file);
    return stored ? 0 : -1;
}

int file_close_unchanged(int handle)
{
    BiosRegs &regs = bios_regs;
    regs.ax = 0x3E00;
    regs.bx = (uint16_t)handle;
    return dos_call() ? 0 : -1;
}
