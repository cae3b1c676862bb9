// The dialogue on a scripted machine: exact text, chirps in place, exact
// file bytes and the status, for the whole runs of tests/runs.txt and for
// the store's failures.
#include <gtest/gtest.h>

#include "tests/unit/fake_platform.h"
#include "tests/unit/tables.h"

namespace {

class WholeRun : public testing::TestWithParam<TableRun> {};

TEST_P(WholeRun, GivesExactTextFileAndStatus)
{
    const TableRun &run = GetParam();
    const RunResult r = run_dialogue(run.keys, table_earlier_file());
    EXPECT_EQ(r.transcript, run.transcript);
    EXPECT_EQ(r.file, run.keeps_earlier ? table_earlier_file() : run.record);
    EXPECT_EQ(r.status & 0xFF, run.status);
    EXPECT_EQ(r.ended_by_input, run.keeps_earlier);
}

INSTANTIATE_TEST_SUITE_P(Dialogue, WholeRun, testing::ValuesIn(table_runs()),
                         [](const testing::TestParamInfo<TableRun> &info) { return info.param.name; });

const std::string &head = table_text("HEAD");

TEST(Dialogue, CreateFailureAsksNothingAndReportsFailure)
{
    FileFaults faults;
    faults.open_fails = true;
    const RunResult r = run_dialogue("", "", faults);
    EXPECT_EQ(r.transcript, table_text("BANNER") + table_text("CANT_CREATE"));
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
    EXPECT_EQ(by_default.transcript, head + table_text("CANT_WRITE"));
    EXPECT_EQ(by_default.status, -1);

    const RunResult custom = run_dialogue("NTNYAHA", "", faults);
    EXPECT_EQ(custom.transcript, table_text("TEXT_CUSTOM"));
    EXPECT_EQ(custom.status, -1);
}

// 255 steps from 0 Hz, each followed by a 25 us wait, then the speaker off;
// the fake's transcript shows anything else as "<speaker?>".
TEST(Dialogue, ChirpIsOneRisingSweepEndingSilent)
{
    const RunResult r = run_dialogue("xY");
    EXPECT_EQ(r.transcript, head + table_chirp() + table_text("SAVED"));
    ASSERT_EQ(machine.all_speaker.size(), 511u);
    EXPECT_EQ(machine.all_speaker[0].value, 0u);
    EXPECT_EQ(machine.all_speaker[508].value, 254u);
    EXPECT_EQ(machine.all_speaker.back().kind, SpeakerEvent::off);
}

}  // namespace
