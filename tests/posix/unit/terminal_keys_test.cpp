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

// Each group of the table, held to the codes it gives: cursor, editing and
// function keys give 0 and their scan code; other complete sequences one 0;
// Escape alone and sequences cut short; ESC before ESC; bursts and pauses.
class KeyGroup : public testing::TestWithParam<const char *> {
};

TEST_P(KeyGroup, GivesTheCodesOfTheTable)
{
    for (const KeyCase &key : terminal_key_cases(GetParam())) {
        SCOPED_TRACE(key.name);
        EXPECT_EQ(codes_for(key.bursts), key.codes);
    }
}

INSTANTIATE_TEST_SUITE_P(TerminalKeys, KeyGroup,
                         testing::Values("with_scan_codes", "without_scan_codes",
                                         "escape_and_broken", "escape_before_escape",
                                         "bursts_and_pauses"),
                         [](const testing::TestParamInfo<const char *> &group) {
                             return std::string(group.param);
                         });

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

// The final bytes that make a key of their own, as the table gives them: the
// last byte of each plain CSI or SS3 key with a scan code (ESC [ A, ESC O P).
std::string final_bytes_of_keys()
{
    std::string known;
    for (const KeyCase &key : terminal_key_cases("with_scan_codes")) {
        const std::string &sequence = key.bursts[0];
        if (sequence.size() == 3 && (sequence[1] == '[' || sequence[1] == 'O'))
            known += sequence[2];
    }
    return known;
}

// No byte of a sequence counts on its own, so its last letter can never
// answer a question: a final byte without a key of its own gives one 0.
TEST(TerminalKeys, UnknownFinalBytesNeverCountAsKeys)
{
    const std::string known = final_bytes_of_keys();
    ASSERT_FALSE(known.empty());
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
