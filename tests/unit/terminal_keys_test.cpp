// The translation of a terminal's bytes into key codes: each sequence as
// data, with the codes it must give. The bytes of one case come in bursts;
// between bursts, and after the last, no byte comes within the wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/terminal_keys.h"

namespace {

struct Case {
    const char *name;
    std::vector<std::string> bursts;
    std::vector<int> codes;
};

std::vector<int> codes_for(const std::vector<std::string> &bursts)
{
    std::vector<int> codes;
    KeyTranslation translation;
    begin_key_translation(translation);
    auto take = [&codes](const KeyCodes &given) {
        for (int i = 0; i < given.count; ++i)
            codes.push_back(given.code[i]);
    };
    for (const std::string &burst : bursts) {
        for (char byte : burst)
            take(translate_byte(translation, (uint8_t)byte));
        take(translate_pause(translation));
    }
    EXPECT_FALSE(sequence_under_way(translation));
    return codes;
}

const std::string esc = "\x1b";

const Case keys_with_scan_codes[] = {
    {"csi_up", {esc + "[A"}, {0, 0x48}},
    {"csi_down", {esc + "[B"}, {0, 0x50}},
    {"csi_right", {esc + "[C"}, {0, 0x4D}},
    {"csi_left", {esc + "[D"}, {0, 0x4B}},
    {"csi_home", {esc + "[H"}, {0, 0x47}},
    {"csi_end", {esc + "[F"}, {0, 0x4F}},
    {"ss3_up", {esc + "OA"}, {0, 0x48}},
    {"ss3_down", {esc + "OB"}, {0, 0x50}},
    {"ss3_right", {esc + "OC"}, {0, 0x4D}},
    {"ss3_left", {esc + "OD"}, {0, 0x4B}},
    {"ss3_home", {esc + "OH"}, {0, 0x47}},
    {"ss3_end", {esc + "OF"}, {0, 0x4F}},
    {"ss3_f1", {esc + "OP"}, {0, 0x3B}},
    {"ss3_f2", {esc + "OQ"}, {0, 0x3C}},
    {"ss3_f3", {esc + "OR"}, {0, 0x3D}},
    {"ss3_f4", {esc + "OS"}, {0, 0x3E}},
    {"vt_home", {esc + "[1~"}, {0, 0x47}},
    {"vt_insert", {esc + "[2~"}, {0, 0x52}},
    {"vt_delete", {esc + "[3~"}, {0, 0x53}},
    {"vt_end", {esc + "[4~"}, {0, 0x4F}},
    {"vt_page_up", {esc + "[5~"}, {0, 0x49}},
    {"vt_page_down", {esc + "[6~"}, {0, 0x51}},
    {"rxvt_home", {esc + "[7~"}, {0, 0x47}},
    {"rxvt_end", {esc + "[8~"}, {0, 0x4F}},
    {"vt_f1", {esc + "[11~"}, {0, 0x3B}},
    {"vt_f2", {esc + "[12~"}, {0, 0x3C}},
    {"vt_f3", {esc + "[13~"}, {0, 0x3D}},
    {"vt_f4", {esc + "[14~"}, {0, 0x3E}},
    {"f5", {esc + "[15~"}, {0, 0x3F}},
    {"f6", {esc + "[17~"}, {0, 0x40}},
    {"f7", {esc + "[18~"}, {0, 0x41}},
    {"f8", {esc + "[19~"}, {0, 0x42}},
    {"f9", {esc + "[20~"}, {0, 0x43}},
    {"f10", {esc + "[21~"}, {0, 0x44}},
    {"linux_f1", {esc + "[[A"}, {0, 0x3B}},
    {"linux_f2", {esc + "[[B"}, {0, 0x3C}},
    {"linux_f3", {esc + "[[C"}, {0, 0x3D}},
    {"linux_f4", {esc + "[[D"}, {0, 0x3E}},
    {"linux_f5", {esc + "[[E"}, {0, 0x3F}},
    {"modifier_one_is_none", {esc + "[1;1C"}, {0, 0x4D}},
    {"tilde_modifier_one_is_none", {esc + "[3;1~"}, {0, 0x53}},
    {"explicit_one_before_letter", {esc + "[1A"}, {0, 0x48}},
};

// Complete sequences without a code of their own: one 0 and nothing else.
const Case keys_without_scan_codes[] = {
    {"ctrl_right", {esc + "[1;5C"}, {0}},
    {"shift_up", {esc + "[1;2A"}, {0}},
    {"alt_left", {esc + "[1;3D"}, {0}},
    {"ctrl_delete", {esc + "[3;5~"}, {0}},
    {"shift_f1", {esc + "[1;2P"}, {0}},
    {"ss3_with_modifier", {esc + "O5P"}, {0}},
    {"ss3_with_parameters", {esc + "O1;2Q"}, {0}},
    {"count_before_letter", {esc + "[5C"}, {0}},
    {"three_parameters", {esc + "[1;1;1A"}, {0}},
    {"f11", {esc + "[23~"}, {0}},
    {"f12", {esc + "[24~"}, {0}},
    {"bracketed_paste_start", {esc + "[200~"}, {0}},
    {"unknown_tilde_number", {esc + "[9~"}, {0}},
    {"huge_number", {esc + "[99999999999999~"}, {0}},
    {"back_tab", {esc + "[Z"}, {0}},
    {"keypad_centre", {esc + "[E"}, {0}},
    {"linux_keypad_centre", {esc + "[G"}, {0}},
    {"private_reply", {esc + "[?1;2c"}, {0}},
    {"colon_parameter", {esc + "[1:5C"}, {0}},
    {"intermediate_in_csi", {esc + "[1 q"}, {0}},
    {"linux_unknown_function", {esc + "[[M"}, {0}},
    {"ss3_keypad_digit", {esc + "Op"}, {0}},
    {"alt_letter", {esc + "m"}, {0}},
    {"alt_capital", {esc + "M"}, {0}},
    {"alt_digit", {esc + "1"}, {0}},
    {"charset_designation", {esc + "(B"}, {0}},
    {"many_intermediates", {esc + "#  8"}, {0}},
};

const Case escape_and_broken_sequences[] = {
    {"escape_alone", {esc}, {27}},
    {"escape_twice", {esc + esc}, {27, 27}},
    {"escape_then_enter", {esc + "\r"}, {27, 13}},
    {"escape_then_delete", {esc + "\x7f"}, {27, 127}},
    {"escape_then_eight_bit", {esc + "\xc3"}, {27, 0xC3}},
    {"csi_cut_by_enter", {esc + "[\r"}, {0, 13}},
    {"csi_cut_by_escape", {esc + "[1" + esc + "[B"}, {0, 0, 0x50}},
    {"ss3_cut_by_ctrl_c", {esc + "O\x03"}, {0, 3}},
    {"linux_cut_by_tab", {esc + "[[\t"}, {0, 9}},
    {"intermediate_cut", {esc + "(\n"}, {0, 10}},
};

// Where an ESC before a sequence is Alt, and where it stays the Escape key.
const Case escape_before_escape[] = {
    {"alt_up", {esc + esc + "[A"}, {0}},
    {"alt_up_then_a_key", {esc + esc + "[Ax"}, {0, 'x'}},
    {"escape_twice_then_up_later", {esc + esc, "[A"}, {27, 27, '[', 'A'}},
    {"escape_then_up_later", {esc, esc + "[A"}, {27, 0, 0x48}},
    {"escape_three_times", {esc + esc + esc}, {27, 27, 27}},
    {"escape_then_alt_up", {esc + esc + esc + "[A"}, {27, 0}},
    {"escape_then_alt_letter", {esc + esc + "m"}, {27, 0}},
    {"escape_then_alt_intermediate", {esc + esc + "(B"}, {27, 0}},
    {"escape_twice_then_enter", {esc + esc + "\r"}, {27, 27, 13}},
    {"escape_twice_then_eight_bit", {esc + esc + "\xc3"}, {27, 27, 0xC3}},
    {"alt_csi_cut_by_pause", {esc + esc + "["}, {0}},
    {"alt_csi_then_letter_later", {esc + esc + "[", "A"}, {0, 'A'}},
    {"alt_ss3_cut_by_pause", {esc + esc + "O"}, {0}},
    {"alt_csi_cut_by_enter", {esc + esc + "[1\r"}, {0, 13}},
    {"alt_csi_cut_by_sequence", {esc + esc + "[1" + esc + "[B"}, {0, 0, 0x50}},
    {"alt_does_not_outlast_its_key", {esc + esc + "[A" + esc + "[B"}, {0, 0, 0x50}},
};

const Case bursts_and_pauses[] = {
    {"plain_bytes", {"aZ\r\x03"}, {'a', 'Z', 13, 3}},
    {"keys_around_a_sequence", {"x" + esc + "[Cy"}, {'x', 0, 0x4D, 'y'}},
    {"sequences_back_to_back", {esc + "[A" + esc + "OB" + esc + "[3~"},
     {0, 0x48, 0, 0x50, 0, 0x53}},
    {"pause_after_escape", {esc, "[A"}, {27, '[', 'A'}},
    {"pause_inside_csi", {esc + "[", "A"}, {0, 'A'}},
    {"pause_inside_parameters", {esc + "[1;", "5C"}, {0, '5', 'C'}},
    {"unfinished_intermediate_sequence", {esc + "[2$", "Y"}, {0, 'Y'}},
    {"pause_between_keys", {esc + "[D", esc + "[C"}, {0, 0x4B, 0, 0x4D}},
    {"pause_with_nothing_begun", {"", "a", ""}, {'a'}},
};

void check(const Case *cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(codes_for(cases[i].bursts), cases[i].codes);
    }
}

TEST(TerminalKeys, CursorEditingAndFunctionKeysGiveZeroAndScanCode)
{
    check(keys_with_scan_codes, std::size(keys_with_scan_codes));
}

TEST(TerminalKeys, OtherCompleteSequencesGiveOneZero)
{
    check(keys_without_scan_codes, std::size(keys_without_scan_codes));
}

TEST(TerminalKeys, EscapeAloneAndSequencesCutShort)
{
    check(escape_and_broken_sequences, std::size(escape_and_broken_sequences));
}

// Every sequence of the tables, with the ESC that Alt puts before it: one key,
// a single 0, whether the key has a scan code of its own or not.
TEST(TerminalKeys, EveryKeyWithAltPrefixGivesOneZero)
{
    const Case *tables[] = {keys_with_scan_codes, keys_without_scan_codes};
    const size_t sizes[] = {std::size(keys_with_scan_codes), std::size(keys_without_scan_codes)};
    for (size_t table = 0; table < 2; ++table) {
        for (size_t i = 0; i < sizes[table]; ++i) {
            const Case &key = tables[table][i];
            const std::string &sequence = key.bursts[0];
            if (sequence[1] != '[' && sequence[1] != 'O')
                continue;  // ESC and a letter: Alt with a key of its own
            SCOPED_TRACE(key.name);
            EXPECT_EQ(codes_for({esc + sequence}), std::vector<int>{0});
        }
    }
}

TEST(TerminalKeys, EscapeBeforeEscape)
{
    check(escape_before_escape, std::size(escape_before_escape));
}

TEST(TerminalKeys, BurstsAndPauses)
{
    check(bursts_and_pauses, std::size(bursts_and_pauses));
}

// No byte of a sequence counts on its own, so its last letter can never
// answer a question: a final byte without a key of its own gives one 0.
TEST(TerminalKeys, UnknownFinalBytesNeverCountAsKeys)
{
    const std::string known = "ABCDFHPQRS[";
    for (int final_byte = 0x40; final_byte <= 0x7E; ++final_byte) {
        if (known.find((char)final_byte) != std::string::npos)
            continue;
        SCOPED_TRACE(final_byte);
        const std::string ending(1, (char)final_byte);
        EXPECT_EQ(codes_for({esc + "[" + ending}), std::vector<int>{0});
        EXPECT_EQ(codes_for({esc + "[1;2" + ending}), std::vector<int>{0});
        EXPECT_EQ(codes_for({esc + "O" + ending}), std::vector<int>{0});
    }
}

}  // namespace
