// The codes a PC keyboard gives through the BIOS for the keys without a
// character: each key's extended code plain and with Shift, Ctrl or Alt,
// which a program reads as 0 and then that code. Every platform that
// turns its own keys into PC codes reads them here: the terminal's key
// translation (plain codes alone) and the Windows console (all four).
// QUELTCFG.COM gets them from the BIOS itself.
#pragma once

#include <stdint.h>

enum BiosKey : uint8_t {
    key_home,
    key_up,
    key_page_up,
    key_left,
    key_right,
    key_end,
    key_down,
    key_page_down,
    key_insert,
    key_delete,
    key_f1,
    key_f2,
    key_f3,
    key_f4,
    key_f5,
    key_f6,
    key_f7,
    key_f8,
    key_f9,
    key_f10,
    key_f11,
    key_f12,
    key_tab,
    key_minus,   // the top row's "-"
    key_equals,  // the top row's "="
    bios_key_count
};

// 0 where the BIOS gives no extended code, and then the key's character
// (if any) is its code.
struct BiosKeyCodes {
    BiosKey key;
    uint8_t plain, shift, ctrl, alt;
};

// One row per key, at its key's place.
inline constexpr BiosKeyCodes bios_key_codes[bios_key_count] = {
    {key_home, 0x47, 0x47, 0x77, 0x97},
    {key_up, 0x48, 0x48, 0x8D, 0x98},
    {key_page_up, 0x49, 0x49, 0x84, 0x99},
    {key_left, 0x4B, 0x4B, 0x73, 0x9B},
    {key_right, 0x4D, 0x4D, 0x74, 0x9D},
    {key_end, 0x4F, 0x4F, 0x75, 0x9F},
    {key_down, 0x50, 0x50, 0x91, 0xA0},
    {key_page_down, 0x51, 0x51, 0x76, 0xA1},
    {key_insert, 0x52, 0x52, 0x92, 0xA2},
    {key_delete, 0x53, 0x53, 0x93, 0xA3},
    {key_f1, 0x3B, 0x54, 0x5E, 0x68},
    {key_f2, 0x3C, 0x55, 0x5F, 0x69},
    {key_f3, 0x3D, 0x56, 0x60, 0x6A},
    {key_f4, 0x3E, 0x57, 0x61, 0x6B},
    {key_f5, 0x3F, 0x58, 0x62, 0x6C},
    {key_f6, 0x40, 0x59, 0x63, 0x6D},
    {key_f7, 0x41, 0x5A, 0x64, 0x6E},
    {key_f8, 0x42, 0x5B, 0x65, 0x6F},
    {key_f9, 0x43, 0x5C, 0x66, 0x70},
    {key_f10, 0x44, 0x5D, 0x67, 0x71},
    // F11 and F12 came later than the others, and their codes do not run
    // on from F10's.
    {key_f11, 0x85, 0x87, 0x89, 0x8B},
    {key_f12, 0x86, 0x88, 0x8A, 0x8C},
    {key_tab, 0x00, 0x0F, 0x00, 0x00},
    {key_minus, 0x00, 0x00, 0x00, 0x82},
    {key_equals, 0x00, 0x00, 0x00, 0x83},
};

constexpr bool each_row_at_its_key()
{
    for (unsigned i = 0; i < bios_key_count; ++i)
        if (bios_key_codes[i].key != i)
            return false;
    return true;
}
static_assert(each_row_at_its_key(), "a row of bios_key_codes stands out of its key's place");

// Alt with a letter gives the letter key's scan code; with a digit of the
// top row, 78h for 1 up to 81h for 0.
inline constexpr uint8_t bios_alt_letter_codes[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
};
inline constexpr uint8_t bios_alt_digit_codes[10] = {0x81, 0x78, 0x79, 0x7A, 0x7B,
                                                     0x7C, 0x7D, 0x7E, 0x7F, 0x80};
