// Keys that a terminal sends as several bytes (escape sequences), turned
// into the codes a PC keyboard gives: a key without a character code is 0
// and then its scan code, so a terminal and a DOS console answer the
// questions alike. This is the translation alone, free of any reading; the
// console feeds it one byte at a time, and tells it when no further byte
// came within the short wait that ends a sequence.
//
// - Cursor, editing and function keys F1 to F10, in the CSI (ESC [) and
//   SS3 (ESC O) forms of xterm-compatible terminals and the Linux vt,
//   give 0 and their scan code.
// - Any other complete escape sequence, including a key with Shift, Ctrl or
//   Alt (ESC [ 1 ; 5 C, or ESC x), gives the single code 0. Its bytes are
//   never judged as keys of their own.
// - ESC straight before a CSI or SS3 sequence is Alt with that key, as
//   terminals that send Alt as an ESC prefix give it (ESC ESC [ A for Alt
//   with Up): one key, the single code 0, whatever the sequence.
// - ESC with nothing after it within the wait is the Escape key, 27, and
//   ESC ESC with nothing after it is Escape twice, 27 and 27: pressing
//   Escape twice so quickly is rare, and each press stays a key of its
//   own, as on DOS (Alt with Escape, where a terminal sends it so, is two
//   wrong keys rather than one). Before anything else, the first ESC of
//   two is the Escape key and the second begins afresh (ESC ESC x is
//   Escape, then Alt with x).
// - A byte that cannot belong to the sequence under way (a control code,
//   an ESC within it, a byte above 0x7E) ends it there: it gives 27 when
//   only the ESC came before, 0 otherwise, and the byte then counts as a key
//   itself.
#pragma once

#include <stdint.h>

struct KeyTranslation {
    uint8_t stage;
    uint8_t parameter_count;  // parameters seen in a CSI, empty ones too
    uint16_t parameter[2];    // the first two of them, 0 when empty
    bool without_scan_code;   // private marks, intermediates, or a third parameter
    bool with_alt;            // an ESC came before the sequence's own ESC
};

// The codes that one step gives, in order; none while a sequence goes on.
// Three at most: ESC ESC and then a byte that is no part of any sequence
// (Enter, say) is Escape, Escape and that key.
struct KeyCodes {
    uint8_t count;
    uint8_t code[3];
};

const uint8_t escape_code = 0x1B;

void begin_key_translation(KeyTranslation &translation);

// The next byte from the terminal.
KeyCodes translate_byte(KeyTranslation &translation, uint8_t byte);

// No byte came within the wait: whatever has begun is given as it stands.
KeyCodes translate_pause(KeyTranslation &translation);

// True while bytes of a sequence have come and its end has not.
bool sequence_under_way(const KeyTranslation &translation);
