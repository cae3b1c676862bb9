// The PC below the program: software interrupts into DOS and the BIOS, and
// the I/O ports. A .COM program runs with CS = DS = ES = SS, so a near
// pointer is all a DOS buffer address needs.
#pragma once

#include <stdint.h>

// What a service takes in AX to DX and gives back in them and the flags.
struct BiosRegs {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    uint16_t flags;
};

const uint16_t carry_flag = 0x0001;

// Loads AX to DX from `regs`, raises interrupt `vector` and stores AX to DX
// and the flags back. Every other register is kept, whole, whatever the
// service does with the upper halves.
extern "C" void intcall(uint8_t vector, BiosRegs *regs);

// DOS (interrupt 21h); false when DOS reports an error with the carry flag.
inline bool dos_call(BiosRegs &regs)
{
    intcall(0x21, &regs);
    return (regs.flags & carry_flag) == 0;
}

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
