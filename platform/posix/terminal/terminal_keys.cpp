#include "platform/posix/terminal/terminal_keys.h"

#include "platform/pc/bios_keys.h"

namespace {

enum Stage : uint8_t {
    no_sequence,
    after_escape,    // ESC
    escape_twice,    // ESC ESC: Alt before a sequence, or Escape twice
    escape_middle,   // ESC and intermediate bytes (0x20 to 0x2F)
    csi,             // ESC [ and parameter or intermediate bytes
    linux_function,  // ESC [ [ : the Linux vt's F1 to F5
    ss3,             // ESC O
};

const uint16_t largest_number = 9999;

// What ends a sequence (its final letter, or its number before '~'), and
// the key it stands for.
struct SequenceKey {
    uint16_t ending;
    BiosKey key;
};

// The final letters shared by CSI and SS3: ESC [ A and ESC O A are both Up.
const SequenceKey letter_keys[] = {
    {'A', key_up},      {'B', key_down},        {'C', key_right},       {'D', key_left},
    {'H', key_home},    {'F', key_end},
    {'P', key_f1},      {'Q', key_f2},          {'R', key_f3},          {'S', key_f4},
};

// ESC [ n ~, the VT220 numbering (7 and 8 are rxvt's Home and End). F11
// and F12 (23 and 24) are left out: at a terminal they are keys without a
// code of their own, as the manual tells.
const SequenceKey number_keys[] = {
    {1, key_home},      {2, key_insert},        {3, key_delete},        {4, key_end},
    {5, key_page_up},   {6, key_page_down},     {7, key_home},          {8, key_end},
    {11, key_f1},       {12, key_f2},           {13, key_f3},           {14, key_f4},
    {15, key_f5},       {17, key_f6},           {18, key_f7},           {19, key_f8},
    {20, key_f9},       {21, key_f10},
};

// ESC [ [ and a letter, the Linux vt's F1 to F5.
const SequenceKey linux_function_keys[] = {
    {'A', key_f1},      {'B', key_f2},          {'C', key_f3},          {'D', key_f4},
    {'E', key_f5},
};

// The scan code of the key that the table gives for `ending`; 0 for none.
template <unsigned N>
uint8_t scan_code_in(const SequenceKey (&table)[N], uint16_t ending)
{
    for (const SequenceKey &key : table)
        if (key.ending == ending)
            return bios_key_codes[key.key].plain;
    return 0;
}

// A second parameter is the modifier: 1 means none, anything else is Shift,
// Alt, Ctrl or Meta, which the program has no codes for.
bool plain_csi(const KeyTranslation &t)
{
    return !t.without_scan_code && (t.parameter_count < 2 || t.parameter[1] == 1);
}

uint8_t scan_code_of_csi(const KeyTranslation &t, uint8_t final_byte)
{
    if (!plain_csi(t))
        return 0;
    if (final_byte == '~')
        return scan_code_in(number_keys, t.parameter[0]);
    if (t.parameter[0] > 1)
        return 0;
    return scan_code_in(letter_keys, final_byte);
}

bool is_intermediate(uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_parameter(uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_csi_final(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool is_escape_final(uint8_t byte) { return byte >= 0x30 && byte <= 0x7E; }

void take_parameter(KeyTranslation &t, uint8_t byte)
{
    if (t.parameter_count == 0)
        t.parameter_count = 1;
    if (byte == ';') {
        if (t.parameter_count == 2)
            t.without_scan_code = true;  // a third parameter: no key of ours has one
        else
            ++t.parameter_count;
        return;
    }
    if (byte > '9') {  // ':' and the private marks < = > ?
        t.without_scan_code = true;
        return;
    }
    uint16_t &n = t.parameter[t.parameter_count - 1];
    n = n > (largest_number - 9) / 10 ? largest_number : (uint16_t)(n * 10 + (byte - '0'));
}

KeyCodes no_codes() { return KeyCodes{0, {0, 0, 0}}; }
KeyCodes one_code(uint8_t code) { return KeyCodes{1, {code, 0, 0}}; }
KeyCodes two_codes(uint8_t first, uint8_t second) { return KeyCodes{2, {first, second, 0}}; }

KeyCodes escape_before(const KeyCodes &codes)
{
    return KeyCodes{(uint8_t)(codes.count + 1), {escape_code, codes.code[0], codes.code[1]}};
}

// The sequence is complete. With Alt before it, even a key of the table has
// no code of its own.
KeyCodes finish_key(KeyTranslation &t, uint8_t scan_code)
{
    if (t.with_alt)
        scan_code = 0;
    begin_key_translation(t);
    return scan_code == 0 ? one_code(0) : two_codes(0, scan_code);
}

// What a sequence cut short stands for.
uint8_t code_of_unfinished(const KeyTranslation &t)
{
    return t.stage == after_escape ? escape_code : 0;
}

// The byte is no part of the sequence under way: that ends as it stands and
// the byte begins afresh, as a key or as the ESC of the next sequence.
KeyCodes break_off(KeyTranslation &t, uint8_t byte)
{
    const uint8_t unfinished = code_of_unfinished(t);
    begin_key_translation(t);
    if (byte == escape_code) {
        t.stage = after_escape;
        return one_code(unfinished);
    }
    return two_codes(unfinished, byte);
}

KeyCodes after_escape_byte(KeyTranslation &t, uint8_t byte)
{
    if (byte == escape_code) {
        t.stage = escape_twice;
        return no_codes();
    }
    if (byte == '[') {
        t.stage = csi;
        return no_codes();
    }
    if (byte == 'O') {
        t.stage = ss3;
        return no_codes();
    }
    if (is_intermediate(byte)) {
        t.stage = escape_middle;
        return no_codes();
    }
    if (is_escape_final(byte)) {
        begin_key_translation(t);
        return one_code(0);
    }
    return break_off(t, byte);
}

// An ESC before a sequence is Alt: ESC ESC [ A is Alt with Up, one key.
// Anything else after the second ESC makes the first the Escape key, and
// the second goes on as an ESC of its own; a third ESC moves the pair on.
KeyCodes escape_twice_byte(KeyTranslation &t, uint8_t byte)
{
    if (byte == '[' || byte == 'O') {
        t.stage = byte == '[' ? csi : ss3;
        t.with_alt = true;
        return no_codes();
    }
    if (byte == escape_code)
        return one_code(escape_code);
    t.stage = after_escape;
    return escape_before(after_escape_byte(t, byte));
}

KeyCodes escape_middle_byte(KeyTranslation &t, uint8_t byte)
{
    if (is_intermediate(byte))
        return no_codes();
    if (is_escape_final(byte)) {
        begin_key_translation(t);
        return one_code(0);
    }
    return break_off(t, byte);
}

KeyCodes csi_byte(KeyTranslation &t, uint8_t byte)
{
    if (is_parameter(byte)) {
        take_parameter(t, byte);
        return no_codes();
    }
    if (is_intermediate(byte)) {
        t.without_scan_code = true;
        return no_codes();
    }
    if (byte == '[' && t.parameter_count == 0 && !t.without_scan_code) {
        t.stage = linux_function;
        return no_codes();
    }
    if (is_csi_final(byte)) {
        return finish_key(t, scan_code_of_csi(t, byte));
    }
    return break_off(t, byte);
}

KeyCodes linux_function_byte(KeyTranslation &t, uint8_t byte)
{
    if (byte >= 0x20 && byte <= 0x7E) {
        return finish_key(t, scan_code_in(linux_function_keys, byte));
    }
    return break_off(t, byte);
}

// SS3 takes one final byte. Some terminals put a modifier before it
// (ESC O 5 P); any parameter makes the key one without a code of its own.
KeyCodes ss3_byte(KeyTranslation &t, uint8_t byte)
{
    if (is_parameter(byte) || is_intermediate(byte)) {
        t.without_scan_code = true;
        return no_codes();
    }
    if (is_csi_final(byte)) {
        return finish_key(t, t.without_scan_code ? 0 : scan_code_in(letter_keys, byte));
    }
    return break_off(t, byte);
}

}  // namespace

void begin_key_translation(KeyTranslation &translation)
{
    translation = KeyTranslation{no_sequence, 0, {0, 0}, false, false};
}

KeyCodes translate_byte(KeyTranslation &translation, uint8_t byte)
{
    switch (translation.stage) {
    case after_escape: return after_escape_byte(translation, byte);
    case escape_twice: return escape_twice_byte(translation, byte);
    case escape_middle: return escape_middle_byte(translation, byte);
    case csi: return csi_byte(translation, byte);
    case linux_function: return linux_function_byte(translation, byte);
    case ss3: return ss3_byte(translation, byte);
    default: break;
    }
    if (byte == escape_code) {
        translation.stage = after_escape;
        return no_codes();
    }
    return one_code(byte);
}

KeyCodes translate_pause(KeyTranslation &translation)
{
    if (!sequence_under_way(translation))
        return no_codes();
    if (translation.stage == escape_twice) {
        begin_key_translation(translation);
        return two_codes(escape_code, escape_code);
    }
    const uint8_t unfinished = code_of_unfinished(translation);
    begin_key_translation(translation);
    return one_code(unfinished);
}

bool sequence_under_way(const KeyTranslation &translation)
{
    return translation.stage != no_sequence;
}
