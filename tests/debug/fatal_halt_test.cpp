#include "debug/fatal_halt.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// The halt leaves its report files in the working directory: a fresh one per case.
using FatalHaltDeathTest = TempDirTest;

TEST_F(FatalHaltDeathTest, PrintsReasonAndExitsWithStatusOne) {
    EXPECT_EXIT(psx_fatal_halt("GP0 unknown command 0xE7"), ::testing::ExitedWithCode(1),
                "FATAL: GP0 unknown command 0xE7");
}

TEST_F(FatalHaltDeathTest, NullReasonReadsFatal) {
    EXPECT_EXIT(psx_fatal_halt(nullptr), ::testing::ExitedWithCode(1), "FATAL: \\(fatal\\)");
}

} // namespace
