// The dialogue on a scripted machine: exact text, chirps in place, exact
// file bytes and the status, for whole runs.
#include <gtest/gtest.h>

#include "tests/unit/fake_platform.h"

namespace {

const std::string banner = "QUELTCFG 2.1.1 - set-up for QUELT\n\n";
const std::string offer =
    "Do you want the original QUELT configuration ? [Y/N]\n"
    "The default configuration is:\n"
    "\n"
    "            Display: TEXT\n"
    "             Beeper: ENABLED\n"
    "   Audio tape sound: ENABLED\n"
    "             Border: BLUE\n"
    "       White pixels: WHITE\n"
    "       Black pixels: BLACK\n"
    "\n";
const std::string display_q = "Do you want a TEXT display or a VGA display ? [T/V]\n";
const std::string mode_q =
    "You selected the VGA display, which allows two screen modes:\n"
    "    LCD -> Screen is drawn with LCD-like pixels\n"
    "  VIDEO -> Normal mode, with non separed pixels\n"
    "Please choose a mode. [L/V]\n";
const std::string beeper_q = "\nDo you want the beeper enabled ? [Y/N]";
const std::string tape_q = "\n\nDo you want the audio tape sound enabled ? [Y/N]";
const std::string eight =
    "        A: BLACK       B: BLUE         C: GREEN        D: CYAN\n"
    "        E: RED         F: MAGENTA      G: BROWN        H: LIGHTGRAY\n";
const std::string sixteen = eight +
    "        I: DARKGRAY    J: LIGHTBLUE    K: LIGHTGREEN   L: LIGHTCYAN\n"
    "        M: LIGHTRED    N: LIGHTMAGENTA O: YELLOW       P: WHITE\n";
const std::string border_q = "\n\nChoose a colour for the screen border:\n" + sixteen;
const std::string white_q = "\n\nChoose a colour for the 'white' pixels:\n" + sixteen;
const std::string black_q_vga = "\n\nChoose a colour for the 'black' pixels:\n" + sixteen;
const std::string black_q_text = "\n\nChoose a colour for the 'black' pixels:\n" + eight;
const std::string clash =
    "\n\nERROR !!!\n'black' and 'white' pixels must have different colors.<chirp>";
const std::string chirp = "<chirp>";

const std::string head = banner + offer;
const std::string text_custom = head + display_q + beeper_q + tape_q + border_q + white_q;
const std::string vga_custom =
    head + display_q + chirp + chirp + mode_q + beeper_q + tape_q + border_q + white_q;

std::string bytes(std::initializer_list<uint8_t> values)
{
    return std::string(values.begin(), values.end());
}

struct Case {
    const char *name;
    std::string keys;
    std::string transcript;
    std::string file;
};

class WholeRun : public testing::TestWithParam<Case> {};

TEST_P(WholeRun, GivesExactTextFileAndStatus)
{
    const Case &c = GetParam();
    const RunResult r = run_dialogue(c.keys, "old settings, longer than a record");
    EXPECT_EQ(r.transcript, c.transcript);
    EXPECT_EQ(r.file, c.file);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.ended_by_input);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogue, WholeRun,
    testing::Values(
        Case{"default_accepted", "Y", head + "Default configuration saved.\n",
             bytes({0x00, 0xFF, 0xFF, 0x01, 0x07, 0x00})},
        Case{"vga_lcd", "NVLYNBPA", vga_custom + black_q_vga,
             bytes({0x01, 0xFF, 0x00, 0x01, 0x0F, 0x00, 0x01})},
        Case{"vga_video", "NVVNYPAB", vga_custom + black_q_vga,
             bytes({0x01, 0x00, 0xFF, 0x0F, 0x00, 0x01, 0x00})},
        Case{"text_display", "NTNYAHA", text_custom + black_q_text,
             bytes({0x00, 0x00, 0xFF, 0x00, 0x07, 0x00, 0x00})},
        Case{"lower_case_keys", "ntnyaha", text_custom + black_q_text,
             bytes({0x00, 0x00, 0xFF, 0x00, 0x07, 0x00, 0x00})},
        // K and N are the bytes of line feed and carriage return: stored as is.
        Case{"line_end_bytes_stay_single", "NVVYYAKN", vga_custom + black_q_vga,
             bytes({0x01, 0xFF, 0xFF, 0x00, 0x0A, 0x0D, 0x00})},
        // Equal colours: message, one chirp, both asked again, border kept.
        Case{"colour_clash_asks_the_pair_again", "NTNYACCDCEE",
             text_custom + black_q_text + clash + white_q + black_q_text,
             bytes({0x00, 0x00, 0xFF, 0x00, 0x03, 0x02, 0x00})},
        Case{"clash_twice", "NTNYAAABBCD",
             text_custom + black_q_text + clash + white_q + black_q_text + clash + white_q +
                 black_q_text,
             bytes({0x00, 0x00, 0xFF, 0x00, 0x02, 0x03, 0x00})},
        // Digit, blank, Enter, Escape, Ctrl-C, NUL: one chirp each, no text.
        Case{"wrong_keys_only_chirp", std::string("1 \r\x1b\x03", 5) + std::string(1, '\0') + "y",
             head + chirp + chirp + chirp + chirp + chirp + chirp +
                 "Default configuration saved.\n",
             bytes({0x00, 0xFF, 0xFF, 0x01, 0x07, 0x00})},
        Case{"text_black_rejects_i_to_p", "NTNYBAIPh", text_custom + black_q_text + chirp + chirp,
             bytes({0x00, 0x00, 0xFF, 0x01, 0x00, 0x07, 0x00})},
        // The two codes of a DOS key without a character: 0, then the scan
        // code. Right (M) on a sixteen-colour list: one chirp, then LIGHTRED.
        Case{"right_arrow_chooses_m", std::string("NVVYY\0MAB", 10),
             head + display_q + chirp + chirp + mode_q + beeper_q + tape_q + border_q + chirp +
                 white_q + black_q_vga,
             bytes({0x01, 0xFF, 0xFF, 0x0C, 0x00, 0x01, 0x00})},
        // On the eight-colour list Up (H) chooses LIGHTGRAY; Down (P) chirps twice.
        Case{"up_and_down_on_eight_colours", std::string("NTNYBA\0P\0H", 11),
             text_custom + black_q_text + chirp + chirp + chirp,
             bytes({0x00, 0x00, 0xFF, 0x01, 0x00, 0x07, 0x00})}
            ),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(Dialogue, CreateFailureAsksNothingAndReportsFailure)
{
    FileFaults faults;
    faults.open_fails = true;
    const RunResult r = run_dialogue("", "", faults);
    EXPECT_EQ(r.transcript, banner + "Can't create QUELT.INI.\n");
    EXPECT_EQ(r.status, -1);
    EXPECT_FALSE(r.ended_by_input);
}

// A failed store is never reported as saved: the default path says so, the
// custom path shows it in the status alone.
TEST(Dialogue, FailedStoreOnEitherPathGivesFailure)
{
    FileFaults faults;
    faults.store_fails = true;

    const RunResult by_default = run_dialogue("Y", "", faults);
    EXPECT_EQ(by_default.transcript, head + "Can't write QUELT.INI.\n");
    EXPECT_EQ(by_default.status, -1);

    const RunResult custom = run_dialogue("NTNYAHA", "", faults);
    EXPECT_EQ(custom.transcript, text_custom + black_q_text);
    EXPECT_EQ(custom.status, -1);
}

TEST(Dialogue, EndOfInputKeepsTheEarlierSettings)
{
    for (const char *keys : {"", "N", "NV", "NTNYAH", "NTNYAA"}) {
        const RunResult r = run_dialogue(keys, "earlier");
        EXPECT_TRUE(r.ended_by_input) << keys;
        EXPECT_EQ(r.status, -1) << keys;
        EXPECT_EQ(r.file, "earlier") << keys;
    }
}

// 255 steps from 0 Hz, each followed by a 25 us wait, then the speaker off;
// the fake's transcript shows anything else as "<speaker?>".
TEST(Dialogue, ChirpIsOneRisingSweepEndingSilent)
{
    const RunResult r = run_dialogue("xY");
    EXPECT_EQ(r.transcript, head + chirp + "Default configuration saved.\n");
    ASSERT_EQ(machine.all_speaker.size(), 511u);
    EXPECT_EQ(machine.all_speaker[0].value, 0u);
    EXPECT_EQ(machine.all_speaker[508].value, 254u);
    EXPECT_EQ(machine.all_speaker.back().kind, SpeakerEvent::off);
}

}  // namespace
