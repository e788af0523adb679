#include "platform/atomic_file.h"
#include "platform/exe_path.h"
#include "tests/support/temp_dir.h"

#include <sys/stat.h>

namespace {

using AtomicFileTest = TempDirTest;

TEST_F(AtomicFileTest, ReplacesTargetAndLeavesNoTemporary) {
    write_file("state.bin", "old contents");
    ASSERT_TRUE(platform::write_file_atomic("state.bin", std::string("new")));
    EXPECT_EQ(read_file_bytes("state.bin"), "new");
    EXPECT_FALSE(std::filesystem::exists("state.bin.tmp"));
}

TEST_F(AtomicFileTest, FailureKeepsTheOldFileAndSaysWhy) {
    write_file("keep/state.bin", "old contents");
    // A directory squatting on the temporary name makes the write fail before the rename.
    std::filesystem::create_directories("keep/state.bin.tmp");
    std::string error;
    EXPECT_FALSE(platform::write_file_atomic("keep/state.bin", std::string("new"), &error));
    EXPECT_NE(error.find("keep/state.bin.tmp"), std::string::npos) << error;
    EXPECT_EQ(read_file_bytes("keep/state.bin"), "old contents");
}

TEST_F(AtomicFileTest, RawFormForCrashHandlersFollowsTheSameRules) {
    write_file("keep/report.json", "old");
    ASSERT_TRUE(platform::write_file_atomic_raw("keep/report.json", "new", 3));
    EXPECT_EQ(read_file_bytes("keep/report.json"), "new");
    EXPECT_FALSE(std::filesystem::exists("keep/report.json.tmp"));
    std::filesystem::create_directories("keep/report.json.tmp");
    EXPECT_FALSE(platform::write_file_atomic_raw("keep/report.json", "newer", 5));
    EXPECT_EQ(read_file_bytes("keep/report.json"), "new");
    // A path too long for the fixed buffer is refused, not cut.
    EXPECT_FALSE(platform::write_file_atomic_raw(std::string(1100, 'a').c_str(), "x", 1));
    EXPECT_FALSE(platform::write_file_atomic_raw("", "x", 1));
}

TEST(ExePath, PointsAtTheTestProgramsFolder) {
    std::filesystem::path dir = platform::executable_dir();
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(std::filesystem::exists(dir / "platform_tests"));
}

} // namespace
