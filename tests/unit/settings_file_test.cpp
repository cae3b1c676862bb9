// The settings stream keeps the record until the close and reports whether
// it reached the file.
#include <gtest/gtest.h>

#include "settings/settings_file.h"
#include "tests/unit/fake_platform.h"

namespace {

TEST(SettingsFile, FileKeepsOldContentUntilTheClose)
{
    machine = FakeMachine();
    machine.file = "old";
    ASSERT_TRUE(open_settings_file());
    put_setting_byte(0x0A);
    put_setting_byte(0x0D);
    EXPECT_EQ(machine.file, "old");
    EXPECT_EQ(close_settings_file(), 0);
    EXPECT_EQ(machine.file, std::string("\x0A\x0D"));
    EXPECT_FALSE(machine.file_is_open);
}

TEST(SettingsFile, MoreThanTheBufferHoldsFailsTheCloseAndKeepsTheFile)
{
    machine = FakeMachine();
    machine.file = "old";
    ASSERT_TRUE(open_settings_file());
    for (int i = 0; i < 513; ++i)
        put_setting_byte(1);
    EXPECT_EQ(close_settings_file(), -1);
    EXPECT_FALSE(machine.file_is_open);
    EXPECT_EQ(machine.file, "old");
}

}  // namespace
