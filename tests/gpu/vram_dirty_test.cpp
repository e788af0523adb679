/*
 * Checks which of the 512 video memory lines count as dirty after marks by row, rectangle or whole
 * height. The tracker is global state, so each test begins and ends with tracking off; most then
 * switch it on, clear it, mark lines and compare the bitmap with the count. The last test covers
 * the environment switch for verification instead.
 */
#include "gpu/vram_dirty.h"

#include "config/env_switch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

class VramDirtyTest : public ::testing::Test {
  protected:
    void SetUp() override { gpu_vram_dirty_set_tracking(0); }
    void TearDown() override { gpu_vram_dirty_set_tracking(0); }
    // The clear must follow the switch: turning tracking on from off leaves all 512 lines dirty,
    // which would hide the effect of later marks.
    void start_clean() {
        gpu_vram_dirty_set_tracking(1);
        gpu_vram_dirty_clear();
    }
    static std::vector<int> dirty_lines() {
        std::vector<int> lines;
        const uint64_t* mask = gpu_vram_dirty_mask();
        for (int y = 0; y < 512; ++y)
            if (mask[y >> 6] >> (y & 63) & 1) lines.push_back(y);
        return lines;
    }
};

TEST_F(VramDirtyTest, TrackingOffReportsEverythingAndIgnoresMarks) {
    EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
    gpu_vram_dirty_mark_rows(3, 2);
    gpu_vram_dirty_mark_rect(0, 7, 4, 4);
    gpu_vram_dirty_mark_all();
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    // The bitmap is empty although the count says 512, so the mask alone cannot be relied on while
    // tracking is off.
    EXPECT_TRUE(dirty_lines().empty());
}

TEST_F(VramDirtyTest, SwitchingOnWithoutBaselineCountsEveryLine) {
    EXPECT_EQ(gpu_vram_dirty_set_tracking(5), 1);
    EXPECT_EQ(dirty_lines().size(), 512u);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
}

TEST_F(VramDirtyTest, RectangleWrapsAtTheBottom) {
    start_clean();
    gpu_vram_dirty_mark_rect(100, 510, 8, 4);
    EXPECT_EQ(dirty_lines(), (std::vector<int>{0, 1, 510, 511}));
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
}

TEST_F(VramDirtyTest, EmptyRectanglesAndZeroCountsMarkNothing) {
    start_clean();
    gpu_vram_dirty_mark_rect(0, 10, 0, 5);
    gpu_vram_dirty_mark_rect(0, 10, 5, -1);
    gpu_vram_dirty_mark_rows(10, 0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
}

TEST_F(VramDirtyTest, WholeHeightMarksAllAndDropsTheBaseline) {
    struct Case {
        const char* name;
        void (*mark)();
    } cases[] = {
        {"rows", [] { gpu_vram_dirty_mark_rows(0, 600); }},
        {"rect", [] { gpu_vram_dirty_mark_rect(0, 0, 1, 512); }},
        {"all", [] { gpu_vram_dirty_mark_all(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a fresh start, the 512 lines left by the previous case would let a mark that
        // does nothing pass.
        start_clean();
        c.mark();
        EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
        EXPECT_EQ(dirty_lines().size(), 512u);
    }
}

TEST_F(VramDirtyTest, RowsWrapAndSwitchingOffClearsTheBitmap) {
    start_clean();
    gpu_vram_dirty_mark_rows(511, 2);
    // 551 modulo 512 is 39.
    gpu_vram_dirty_mark_row(551);
    EXPECT_EQ(dirty_lines(), (std::vector<int>{0, 39, 511}));
    gpu_vram_dirty_set_tracking(0);
    EXPECT_TRUE(dirty_lines().empty());
}

TEST_F(VramDirtyTest, VerifySwitchNeedsANonZeroFirstCharacter) {
    struct Case {
        const char* value;
        int expected;
    } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"0x1", 0}, {"1", 1}, {"yes", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("PSX_NET_VRAM_DIRTY_VERIFY", c.value, 1);
        else
            unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
        psx_env_reset_cache();
        EXPECT_EQ(gpu_vram_dirty_verify_enabled(), c.expected);
    }
    unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
    psx_env_reset_cache();
}

} // namespace
