#include "debug/fatal_halt.h"

#include <gtest/gtest.h>

namespace {

TEST(FatalHaltDeathTest, PrintsReasonAndExitsWithStatusOne) {
    EXPECT_EXIT(psx_fatal_halt("GP0 unknown command 0xE7"), ::testing::ExitedWithCode(1),
                "FATAL: GP0 unknown command 0xE7");
}

TEST(FatalHaltDeathTest, NullReasonReadsFatal) {
    EXPECT_EXIT(psx_fatal_halt(nullptr), ::testing::ExitedWithCode(1), "FATAL: \\(fatal\\)");
}

} // namespace
