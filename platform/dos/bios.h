// The PC below the program: software interrupts into DOS and the BIOS, and
// the I/O ports. A .COM program runs with CS = DS = ES = SS, so a near
// pointer is all a DOS buffer address needs.
#pragma once

#include <stdint.h>

// What a service takes in AX to DX and gives back in them. The program makes
// one call at a time, so all calls share `bios_regs`: each sets every
// register its service reads, and the others keep what the last call left.
struct BiosRegs {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
};

extern BiosRegs bios_regs;

// Loads AX to DX from `bios_regs`, raises interrupt `vector` and stores AX
// to DX back; false when the service reports an error with the carry flag.
// Every other register is kept, whole, whatever the service does with the
// upper halves.
extern "C" bool intcall(uint8_t vector);

// DOS (interrupt 21h).
extern "C" bool dos_call();

// Writes to an open file or device (function 40h); true when every byte
// went out.
bool dos_write(uint16_t handle, const void *bytes, uint16_t count);

inline uint16_t near_address(const void *p)
{
    return (uint16_t)(uintptr_t)p;
}

inline uint8_t inb(uint16_t port)
{
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void outb(uint8_t value, uint16_t port)
{
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}
