#include "config/env_switch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

class EnvSwitchTest : public ::testing::Test {
  protected:
    void SetUp() override { psx_env_reset_cache(); }
    void TearDown() override {
        unsetenv("PSX_TEST_SWITCH");
        psx_env_reset_cache();
    }
};

TEST_F(EnvSwitchTest, ValueIsReadOnceAndCached) {
    setenv("PSX_TEST_SWITCH", "7", 1);
    EXPECT_EQ(psx_env_int("PSX_TEST_SWITCH", -1), 7);
    setenv("PSX_TEST_SWITCH", "9", 1);
    EXPECT_EQ(psx_env_int("PSX_TEST_SWITCH", -1), 7) << "a later change must not be seen";
    psx_env_reset_cache();
    EXPECT_EQ(psx_env_int("PSX_TEST_SWITCH", -1), 9);
}

TEST_F(EnvSwitchTest, FlagAndIntegerForms) {
    struct Case {
        const char* value; // null = unset
        int flag;
        long long number;
    } cases[] = {
        {nullptr, 0, -1}, {"", 0, -1},     {"0", 0, 0},      {"1", 1, 1},
        {"yes", 1, -1},   {"0x40", 1, 64}, {"12abc", 1, -1}, {"-3", 1, -3},
    };
    for (const Case& c : cases) {
        if (c.value)
            setenv("PSX_TEST_SWITCH", c.value, 1);
        else
            unsetenv("PSX_TEST_SWITCH");
        psx_env_reset_cache();
        EXPECT_EQ(psx_env_flag("PSX_TEST_SWITCH"), c.flag) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(psx_env_int("PSX_TEST_SWITCH", -1), c.number) << (c.value ? c.value : "(unset)");
    }
}

} // namespace
