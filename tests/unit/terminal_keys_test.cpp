// The translation of a terminal's bytes into key codes, for every case of
// tests/terminal_keys.txt. The bytes of one case come in bursts; between
// bursts, and after the last, no byte comes within the wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/terminal/terminal_keys.h"
#include "tests/unit/tables.h"

namespace {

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

void check(const char *group)
{
    for (const KeyCase &key : terminal_key_cases(group)) {
        SCOPED_TRACE(key.name);
        EXPECT_EQ(codes_for(key.bursts), key.codes);
    }
}

TEST(TerminalKeys, CursorEditingAndFunctionKeysGiveZeroAndScanCode)
{
    check("with_scan_codes");
}

TEST(TerminalKeys, OtherCompleteSequencesGiveOneZero)
{
    check("without_scan_codes");
}

TEST(TerminalKeys, EscapeAloneAndSequencesCutShort)
{
    check("escape_and_broken");
}

// Every sequence of the tables, with the ESC that Alt puts before it: one key,
// a single 0, whether the key has a scan code of its own or not.
TEST(TerminalKeys, EveryKeyWithAltPrefixGivesOneZero)
{
    for (const char *group : {"with_scan_codes", "without_scan_codes"}) {
        for (const KeyCase &key : terminal_key_cases(group)) {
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
    check("escape_before_escape");
}

TEST(TerminalKeys, BurstsAndPauses)
{
    check("bursts_and_pauses");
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
