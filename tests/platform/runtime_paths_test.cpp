#include "platform/runtime_paths.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(RuntimePaths, AbsoluteFormsIncludeSlashDriveAndNetworkPaths) {
    const struct {
        const char* path;
        bool absolute;
    } cases[] = {
        {"/usr/share/game.toml", true},
        {"/", true},
        {"C:\\games\\game.toml", true},
        {"c:/games/game.toml", true},
        {"\\\\server\\share\\game.toml", true},
        {"//server/share", true},
        {"\\/mixed/share", true},
        {"C:game.toml", false}, // drive-relative: needs the drive's working folder
        {"game.toml", false},
        {"./game.toml", false},
        {"../game.toml", false},
        {"\\single", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_is_absolute(c.path), c.absolute) << c.path;
}

class RuntimePathLookup : public TempDirTest {};

TEST_F(RuntimePathLookup, FindsTheNameHereBesideTheExecutableOrAbove) {
    const fs::path exe_dir = dir() / "a" / "b" / "bin";
    fs::create_directories(exe_dir);
    fs::create_directories(dir() / "work");
    write_file("a/game.toml", "two above");
    write_file("a/b/bin/beside.toml", "beside");
    write_file("work/here.toml", "here");
    fs::current_path(dir() / "work");

    EXPECT_EQ(resolve_existing_runtime_path_from("here.toml", exe_dir), dir() / "work/here.toml");
    EXPECT_EQ(resolve_existing_runtime_path_from("beside.toml", exe_dir), exe_dir / "beside.toml");
    EXPECT_EQ(resolve_existing_runtime_path_from("game.toml", exe_dir), dir() / "a/game.toml");
    EXPECT_EQ(resolve_existing_runtime_path_from("missing.toml", exe_dir), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path_from("", exe_dir), fs::path());
    // An absolute name that does not exist is not looked for elsewhere, although the search
    // would find its file name above the executable.
    EXPECT_EQ(resolve_existing_runtime_path_from((dir() / "nowhere/game.toml").string(), exe_dir),
              fs::path());
    // The working directory wins over the executable's folder.
    write_file("work/beside.toml", "cwd");
    EXPECT_EQ(resolve_existing_runtime_path_from("beside.toml", exe_dir),
              dir() / "work/beside.toml");
}

TEST_F(RuntimePathLookup, FindUpwardStopsAtTheNearestHolderOrTheRoot) {
    fs::create_directories(dir() / "x/y/z");
    write_file("x/marker", "");
    write_file("x/y/z/file.bin", "");
    EXPECT_EQ(find_upward(dir() / "x/y/z", "marker"), dir() / "x");
    // A file as the start searches from its folder.
    EXPECT_EQ(find_upward(dir() / "x/y/z/file.bin", "marker"), dir() / "x");
    EXPECT_EQ(find_upward(dir() / "x", "marker"), dir() / "x");
    EXPECT_EQ(find_upward(dir() / "x/y/z", "no-such-name-anywhere.corvane"), fs::path());
    // A relative start is taken from the working directory.
    EXPECT_EQ(find_upward("x/y", "marker"), dir() / "x");
}

TEST(RuntimePaths, ExecutableFolderIsTheTestProgramsOwn) {
    const fs::path dir = exe_dir_from_argv(nullptr);
    EXPECT_TRUE(fs::exists(dir / "platform_tests")) << dir;
}

} // namespace
