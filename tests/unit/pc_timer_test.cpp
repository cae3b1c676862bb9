// The rounding of a wait to whole BIOS ticks, as queltcfg and queltcfg.exe
// time the chirp's steps.
#include <gtest/gtest.h>

#include "platform/pc/timer.h"

namespace {

TEST(PcTimer, WaitsAreRoundedUpToWholeTicks)
{
    const struct {
        uint32_t microseconds;
        uint32_t ticks;
    } cases[] = {
        {0, 0},
        {1, 1},
        {25, 1},  // the chirp's step
        {975, 1},
        {976, 1},
        {977, 2},
        {1952, 2},
        {1953, 3},
        {4294967295u, 4400582},  // no overflow on the way: 4400581 ticks and 239 us more
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.microseconds);
        EXPECT_EQ(ticks_of_wait(c.microseconds), c.ticks);
    }
}

}  // namespace
