#include "platform/windows/console_keys.h"

namespace {

// The BIOS's extended codes of one key: plain, with Shift, with Ctrl and
// with Alt. 0 where the BIOS gives none, and then the key's character (if
// any) is its code.
struct ExtendedKey {
    WORD virtual_key;
    uint8_t plain, shift, ctrl, alt;
};

const ExtendedKey extended_keys[] = {
    {VK_HOME, 0x47, 0x47, 0x77, 0x97},
    {VK_UP, 0x48, 0x48, 0x8D, 0x98},
    {VK_PRIOR, 0x49, 0x49, 0x84, 0x99},
    {VK_LEFT, 0x4B, 0x4B, 0x73, 0x9B},
    {VK_RIGHT, 0x4D, 0x4D, 0x74, 0x9D},
    {VK_END, 0x4F, 0x4F, 0x75, 0x9F},
    {VK_DOWN, 0x50, 0x50, 0x91, 0xA0},
    {VK_NEXT, 0x51, 0x51, 0x76, 0xA1},
    {VK_INSERT, 0x52, 0x52, 0x92, 0xA2},
    {VK_DELETE, 0x53, 0x53, 0x93, 0xA3},
    {VK_F1, 0x3B, 0x54, 0x5E, 0x68},
    {VK_F2, 0x3C, 0x55, 0x5F, 0x69},
    {VK_F3, 0x3D, 0x56, 0x60, 0x6A},
    {VK_F4, 0x3E, 0x57, 0x61, 0x6B},
    {VK_F5, 0x3F, 0x58, 0x62, 0x6C},
    {VK_F6, 0x40, 0x59, 0x63, 0x6D},
    {VK_F7, 0x41, 0x5A, 0x64, 0x6E},
    {VK_F8, 0x42, 0x5B, 0x65, 0x6F},
    {VK_F9, 0x43, 0x5C, 0x66, 0x70},
    {VK_F10, 0x44, 0x5D, 0x67, 0x71},
    {VK_F11, 0x85, 0x87, 0x89, 0x8B},
    {VK_F12, 0x86, 0x88, 0x8A, 0x8C},
    {VK_TAB, 0x00, 0x0F, 0x00, 0x00},
    {VK_OEM_MINUS, 0x00, 0x00, 0x00, 0x82},
    {VK_OEM_PLUS, 0x00, 0x00, 0x00, 0x83},
};

// Alt with a letter gives the letter key's scan code; with a digit of the
// top row, 78h for 1 up to 81h for 0.
const uint8_t alt_letter_codes[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
};
const uint8_t alt_digit_codes[10] = {0x81, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80};

const DWORD alt_pressed = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
const DWORD ctrl_pressed = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;

KeyCodes none() { return KeyCodes{0, {0, 0}}; }
KeyCodes one(uint8_t code) { return KeyCodes{1, {code, 0}}; }
KeyCodes extended(uint8_t code) { return KeyCodes{2, {0, code}}; }

// The keypad's digit keys, which with Num Lock off come as the cursor and
// editing keys, but without the flag of the grey keys.
bool is_keypad_digit(WORD virtual_key, DWORD state)
{
    if (virtual_key >= VK_NUMPAD0 && virtual_key <= VK_NUMPAD9)
        return true;
    if (state & ENHANCED_KEY)
        return false;
    switch (virtual_key) {
    case VK_INSERT: case VK_END: case VK_DOWN: case VK_NEXT: case VK_LEFT:
    case VK_CLEAR: case VK_RIGHT: case VK_HOME: case VK_UP: case VK_PRIOR:
        return true;
    default:
        return false;
    }
}

uint8_t code_with_alt(WORD virtual_key)
{
    if (virtual_key >= 'A' && virtual_key <= 'Z')
        return alt_letter_codes[virtual_key - 'A'];
    if (virtual_key >= '0' && virtual_key <= '9')
        return alt_digit_codes[virtual_key - '0'];
    return 0;
}

// The code from the table for this key and these modifiers, 0 for none.
uint8_t extended_code(WORD virtual_key, DWORD state)
{
    for (const ExtendedKey &key : extended_keys) {
        if (key.virtual_key != virtual_key)
            continue;
        if (state & alt_pressed)
            return key.alt;
        if (state & ctrl_pressed)
            return key.ctrl;
        if (state & SHIFT_PRESSED)
            return key.shift;
        return key.plain;
    }
    return 0;
}

}  // namespace

KeyCodes codes_of_key(const KEY_EVENT_RECORD &key, uint8_t character)
{
    const DWORD state = key.dwControlKeyState;
    if (!key.bKeyDown)
        return key.wVirtualKeyCode == VK_MENU && character != 0 ? one(character) : none();
    const bool alt_gr = (state & RIGHT_ALT_PRESSED) && (state & LEFT_CTRL_PRESSED);
    if (alt_gr && character != 0)
        return one(character);
    if (state & alt_pressed) {
        // Alt with the keypad's digits makes a character, given at the
        // Alt key's release; the digits themselves give nothing.
        if (is_keypad_digit(key.wVirtualKeyCode, state))
            return none();
        const uint8_t code = code_with_alt(key.wVirtualKeyCode);
        if (code != 0)
            return extended(code);
    }
    const uint8_t code = extended_code(key.wVirtualKeyCode, state);
    if (code != 0)
        return extended(code);
    return character != 0 ? one(character) : none();
}
