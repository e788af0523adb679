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

TEST(ExePath, PointsAtTheTestProgramsFolder) {
    std::filesystem::path dir = platform::executable_dir();
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(std::filesystem::exists(dir / "platform_tests"));
}

} // namespace
