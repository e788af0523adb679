// PSX_SAVE_AT_FRAMES: which lists arm saves, and that each armed frame asks for its slot's save
// once without replacing a save still waiting for its safe point.
#include "config/env_switch.h"
#include "frontend/save_at_frames.h"
#include "state/savestate_slots.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(SaveAtFrames, OnlyAGrowingListOfFramesArmsSaves) {
    const struct {
        const char* text;
        std::vector<uint64_t> frames; // empty with `refused`: nothing armed
        bool refused;
    } cases[] = {
        {"", {}, false},
        {"  ", {}, false},
        {"60", {60}, false},
        {" 1 , 2,3 ", {1, 2, 3}, false},
        {"5,18446744073709551615", {5, 18446744073709551615ull}, false},
        {"1,2,3,4,5,6,7,8,9,10,11,12", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, false},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13", {}, true},
        {"0", {}, true},
        {"10,10", {}, true},
        {"20,10", {}, true},
        {"10,", {}, true},
        {",10", {}, true},
        {"10;20", {}, true},
        {"-5", {}, true},
        {"+5", {}, true},
        {"0x10", {}, true},
        {"1e3", {}, true},
        {"18446744073709551616", {}, true},
    };
    for (const auto& c : cases) {
        SaveAtFrames got;
        got.count = 99;
        std::string why;
        const int n = parse_save_at_frames(c.text, &got, &why);
        EXPECT_EQ(n, c.refused ? -1 : int(c.frames.size())) << "'" << c.text << "'";
        EXPECT_EQ(why.empty(), !c.refused) << "'" << c.text << "'";
        ASSERT_EQ(got.count, int(c.frames.size())) << "'" << c.text << "'";
        for (size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(got.frames[i], c.frames[i]) << "'" << c.text << "' " << i;
    }
}

class SaveAtFramesRun : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        savestate_reset();
        save_at_frames_reset();
        savestate_configure(dir().c_str(), 1, 0x80010000u, "", 0);
    }
    void TearDown() override {
        unsetenv("PSX_SAVE_AT_FRAMES");
        psx_env_reset_cache();
        save_at_frames_reset();
        savestate_reset();
        TempDirTest::TearDown();
    }
    // Arms the switch's value and runs frames first..last, what each printed.
    std::vector<std::string> run(const char* value, uint64_t first, uint64_t last) {
        setenv("PSX_SAVE_AT_FRAMES", value, 1);
        psx_env_reset_cache();
        save_at_frames_configure();
        std::vector<std::string> out;
        for (uint64_t f = first; f <= last; ++f) {
            testing::internal::CaptureStderr();
            save_at_frames_tick(f);
            out.push_back(testing::internal::GetCapturedStderr());
        }
        return out;
    }
    static std::string status() {
        char text[256];
        savestate_status_json(text, sizeof text);
        return text;
    }
};

TEST_F(SaveAtFramesRun, EachArmedFrameAsksForItsSlotOnceAndKeepsAPendingSave) {
    const std::vector<std::string> out = run("2,4", 1, 3);
    EXPECT_EQ(out[0], "");
    EXPECT_EQ(out[1], "corvane: saving slot 0 at frame 2\n");
    EXPECT_EQ(out[2], "");
    EXPECT_TRUE(savestate_pending());
    EXPECT_NE(status().find("\"pending\":1,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":0"),
              std::string::npos)
        << status();
    // Slot 0's save has not reached its safe point when frame 4 comes: it stays the pending one.
    testing::internal::CaptureStderr();
    save_at_frames_tick(4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: slot 1 not saved at frame 4: a save is pending\n");
    EXPECT_NE(status().find("\"last_slot\":0"), std::string::npos) << status();
    testing::internal::CaptureStderr();
    save_at_frames_tick(5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SaveAtFramesRun, ARefusedListIsReportedAndArmsNothing) {
    setenv("PSX_SAVE_AT_FRAMES", "9,3", 1);
    psx_env_reset_cache();
    testing::internal::CaptureStderr();
    save_at_frames_configure();
    for (uint64_t f = 1; f <= 10; ++f)
        save_at_frames_tick(f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: PSX_SAVE_AT_FRAMES=9,3 ignored: frames must grow\n");
    EXPECT_FALSE(savestate_pending());
}

} // namespace
