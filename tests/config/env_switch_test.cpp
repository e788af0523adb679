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
        {"yes", 1, -1},   {"0x40", 0, 64}, {"12abc", 1, -1}, {"-3", 1, -3},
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

// Every flag switch is read by this one rule, whatever its default; the table is the rule.
TEST_F(EnvSwitchTest, EveryFlagFollowsOneTruthRule) {
    struct Case {
        const char* value; // null = unset
        int when_default_off;
        int when_default_on;
    } cases[] = {
        {nullptr, 0, 1}, {"", 0, 1},      {"0", 0, 0},     {"00", 0, 0},     {"0x1", 0, 0},
        {"1", 1, 1},     {"10", 1, 1},    {"2", 1, 1},     {"yes", 1, 1},    {"on", 1, 1},
        {"true", 1, 1},  {"TRUE", 1, 1},  {"no", 0, 0},    {"No", 0, 0},     {"off", 0, 0},
        {"OFF", 0, 0},   {"false", 0, 0}, {"False", 0, 0}, {"offset", 1, 1}, {" 0", 1, 1},
    };
    for (const Case& c : cases) {
        const char* shown = c.value ? c.value : "(unset)";
        EXPECT_EQ(psx_switch_truth(c.value, 0), c.when_default_off) << shown;
        EXPECT_EQ(psx_switch_truth(c.value, 1), c.when_default_on) << shown;
        if (c.value)
            setenv("PSX_TEST_SWITCH", c.value, 1);
        else
            unsetenv("PSX_TEST_SWITCH");
        psx_env_reset_cache();
        EXPECT_EQ(psx_env_flag("PSX_TEST_SWITCH"), c.when_default_off) << shown;
        EXPECT_EQ(psx_env_flag_or("PSX_TEST_SWITCH", 1), c.when_default_on) << shown;
        EXPECT_EQ(psx_env_live_flag_or("PSX_TEST_SWITCH", 0), c.when_default_off) << shown;
        EXPECT_EQ(psx_env_live_flag_or("PSX_TEST_SWITCH", 1), c.when_default_on) << shown;
    }
}

// A file's boolean reaches the readers as "1" or "0" and reads as the same truth.
TEST_F(EnvSwitchTest, FileBooleansReadByTheSameRule) {
    unsetenv("PSX_TEST_SWITCH");
    psx_switch_layer_set("PSX_TEST_SWITCH", PSX_SWITCH_GAME_FILE, "0");
    EXPECT_EQ(psx_env_live_flag_or("PSX_TEST_SWITCH", 1), 0);
    psx_switch_layer_set("PSX_TEST_SWITCH", PSX_SWITCH_GAME_FILE, "1");
    EXPECT_EQ(psx_env_live_flag_or("PSX_TEST_SWITCH", 0), 1);
}

} // namespace
