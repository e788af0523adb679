// The project-file loader where the file system matters: the project root, the boot
// executable's header, and folders that must stay inside the project.
#include "config/game_config.h"
#include "tests/support/temp_dir.h"

#include <cstring>

namespace {

namespace fs = std::filesystem;
using CorvaneV4::find_project_root;
using CorvaneV4::GameConfig;
using CorvaneV4::load_game_config;

const char kRecompilerSeedsLine[] = "\n[recompiler]\nseeds = \"seeds.toml\"\n";

std::string game_table(const std::string& keys) {
    return "[game]\nname = \"Boot\"\nexe = \"boot.exe\"\n" + keys + kRecompilerSeedsLine;
}

std::string load_error(const fs::path& file) {
    try {
        load_game_config(file);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(loaded)";
}

void put32(std::string& b, size_t off, uint32_t v) {
    std::memcpy(&b[off], &v, 4);
}

class ProjectLoader : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        write_file("proj/.gitignore", "");
    }
    fs::path proj() const { return dir() / "proj"; }
    // The guest toolchain's executable, with `edit` applied to a copy, as proj/boot.exe.
    void install_exe(void (*edit)(std::string&) = nullptr) {
        std::string bytes = read_file_bytes(CORVANE_GUEST_DIR "/config_boot.exe");
        ASSERT_GT(bytes.size(), 2048u);
        if (edit) edit(bytes);
        write_file("proj/boot.exe", bytes);
    }
    GameConfig load(const std::string& text) {
        write_file("proj/game.toml", text);
        return load_game_config(proj() / "game.toml");
    }
    std::string error(const std::string& text) {
        write_file("proj/game.toml", text);
        return load_error(proj() / "game.toml");
    }
};

TEST_F(ProjectLoader, BoundsComeFromTheExecutableHeader) {
    install_exe();
    const uint32_t t_size = uint32_t(read_file_bytes(proj() / "boot.exe").size() - 2048);
    ASSERT_NE(t_size % 0x1000, 0u) << "the guest payload is not a whole number of pages";
    const GameConfig c = load(game_table(""));
    EXPECT_EQ(c.load_address, 0x80040000u);
    EXPECT_EQ(c.entry_pc, 0x80040000u);
    EXPECT_EQ(c.text_size, (t_size + 0xFFF) & ~0xFFFu);
    EXPECT_EQ(c.stack_base, 0x801FFFF0u);
}

TEST_F(ProjectLoader, StackBaseComesFromTheSavedStackWordOnly) {
    install_exe([](std::string& b) {
        put32(b, 0x30, 0x801FF000); // the header's stack field is not consulted
        put32(b, 0x38, 0);
    });
    EXPECT_EQ(load(game_table("")).stack_base, 0x801FFFF0u);
    install_exe([](std::string& b) { put32(b, 0x38, 0x801FFE00); });
    EXPECT_EQ(load(game_table("")).stack_base, 0x801FFE00u);
    install_exe([](std::string& b) { put32(b, 0x38, 0x1FFE00); });
    EXPECT_EQ(load(game_table("")).stack_base, 0x801FFE00u) << "promoted into KSEG0";
}

TEST_F(ProjectLoader, GivenKeysWinOverTheHeader) {
    install_exe();
    const GameConfig c = load(game_table("text_size = \"0x1234\"\nentry_pc = \"0x80040010\"\n"));
    EXPECT_EQ(c.text_size, 0x1234u) << "no rounding of a given size";
    EXPECT_EQ(c.entry_pc, 0x80040010u);
    EXPECT_EQ(c.load_address, 0x80040000u);
}

TEST_F(ProjectLoader, PayloadSizeIsRoundedUpToAPage) {
    // A hand-made executable whose payload is 0x1234 bytes.
    std::string b(2048 + 0x1234, '\0');
    std::memcpy(&b[0], "PS-X EXE", 8);
    put32(b, 0x10, 0x80010000);
    put32(b, 0x18, 0x80010000);
    put32(b, 0x1C, 0x1234);
    write_file("proj/boot.exe", b);
    EXPECT_EQ(load(game_table("")).text_size, 0x2000u);
}

TEST_F(ProjectLoader, AnUnreadableExecutableDetectsNothing) {
    const std::string no_load =
        "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header";
    const std::string no_size =
        "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header";
    EXPECT_EQ(error(game_table("")), no_load) << "no file";
    install_exe([](std::string& b) { b[0] = 'X'; });
    EXPECT_EQ(error(game_table("")), no_load) << "bad magic";
    install_exe([](std::string& b) { b.push_back('\0'); });
    EXPECT_EQ(error(game_table("text_size = \"0x1000\"\n")), no_load) << "wrong size";
    install_exe([](std::string& b) { put32(b, 0x18, 0x801FF000); });
    EXPECT_EQ(error(game_table("load_address = \"0x80010000\"\n")), no_size)
        << "load region past the end of RAM";

    // The entry defaults to the load address and the stack to the top of RAM.
    const GameConfig c = load(game_table("load_address = \"0x80010000\"\ntext_size = \"0x800\"\n"));
    EXPECT_EQ(c.entry_pc, 0x80010000u);
    EXPECT_EQ(c.stack_base, 0x801FFFF0u);
}

TEST_F(ProjectLoader, PathsResolveAgainstTheProjectRootNotTheWorkingDirectory) {
    write_file("proj/sub/game.toml",
               game_table("load_address = \"0x80010000\"\ntext_size = \"0x800\"\n"));
    fs::current_path(dir() / "proj/sub");
    const GameConfig c = load_game_config("game.toml");
    EXPECT_EQ(c.config_path, proj() / "sub/game.toml");
    EXPECT_EQ(c.project_root, proj());
    EXPECT_EQ(c.exe, proj() / "boot.exe");
    EXPECT_EQ(c.seeds, proj() / "seeds.toml");
}

TEST_F(ProjectLoader, MissingOrUnreadableFile) {
    EXPECT_EQ(load_error("nowhere/game.toml"),
              "game config not found: " + (dir() / "nowhere/game.toml").string());
    EXPECT_EQ(load_error(proj()), proj().string() + " is a directory, not a regular file");
}

TEST_F(ProjectLoader, DeprecatedRouteIsReported) {
    testing::internal::CaptureStderr();
    const GameConfig c = load(game_table("load_address = \"0x80010000\"\ntext_size = \"0x800\"\n") +
                              "\n[runtime.warm_cd_route]\narm_lba = 1\nlbas = [2]\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: warning: [runtime.warm_cd_route] is deprecated; use "
              "[[runtime.warm_cd_routes]]\n");
    EXPECT_EQ(c.runtime.warm_cd_routes.size(), 1u);
}

TEST_F(ProjectLoader, WritableFoldersCannotLeaveTheProjectThroughLinks) {
    const std::string head = game_table("load_address = \"0x80010000\"\ntext_size = \"0x800\"\n");
    fs::create_directories(dir() / "outside");
    fs::create_directories(proj() / "inside");
    fs::create_directory_symlink(dir() / "outside", proj() / "away");
    fs::create_directory_symlink(proj() / "inside", proj() / "here");

    EXPECT_EQ(error(head + "\n[runtime]\noverlay_capture_persist_dir = \"away\"\n"),
              "runtime.overlay_capture_persist_dir must stay inside the project");
    // Memory cards may live in any folder of the player's.
    GameConfig outside = load(head + "\n[runtime]\nmemcard_dir = \"away/cards\"\n");
    EXPECT_EQ(outside.runtime.memcard_dir, proj() / "away/cards");
    outside = load(head + "\n[runtime]\nmemcard_dir = \"" + (dir() / "outside").string() + "\"\n");
    EXPECT_EQ(outside.runtime.memcard_dir, dir() / "outside");
    outside = load(head + "\n[runtime]\nmemcard_dir = \"../cards\"\n");
    EXPECT_TRUE(outside.runtime.has_memcard_dir);

    GameConfig c = load(head + "\n[runtime]\nmemcard_dir = \"here/cards\"\n"
                               "overlay_capture_persist_dir = \"here/caps\"\n");
    EXPECT_EQ(c.runtime.memcard_dir, proj() / "here/cards");
    c = load(head + "\n[runtime]\nmemcard_dir = \"" + (proj() / "cards").string() + "\"\n");
    EXPECT_EQ(c.runtime.memcard_dir, proj() / "cards") << "an absolute folder inside is kept";

    // A project reached through a link of its own is still one project.
    fs::create_directory_symlink(proj(), dir() / "linked");
    c = load_game_config(dir() / "linked/game.toml");
    EXPECT_EQ(c.project_root, dir() / "linked");
    EXPECT_EQ(c.runtime.memcard_dir, proj() / "cards");
}

class ProjectRoot : public TempDirTest {};

TEST_F(ProjectRoot, NearestMarkedFolderWithinEightLevels) {
    // The file's folder and its seven parents are searched; the eighth parent is not.
    fs::path seven = dir() / "m7";
    for (int i = 0; i < 7; ++i)
        seven /= "d" + std::to_string(i);
    fs::create_directories(seven);
    fs::create_directory(dir() / "m7/.git");
    EXPECT_EQ(find_project_root(seven / "game.toml"), dir() / "m7");

    fs::path eight = dir() / "m8";
    for (int i = 0; i < 8; ++i)
        eight /= "d" + std::to_string(i);
    fs::create_directories(eight);
    fs::create_directory(dir() / "m8/.git");
    EXPECT_EQ(find_project_root(eight / "game.toml"), eight);

    // Each marker counts, whatever kind of entry it is, and the nearest one wins.
    for (const char* marker : {".gitignore", ".git", "CMakeLists.txt"}) {
        const fs::path base = dir() / (std::string("k") + marker);
        fs::create_directories(base / "a/b");
        write_file((base / marker).lexically_relative(dir()).string(), "");
        EXPECT_EQ(find_project_root(base / "a/b/game.toml"), base) << marker;
        write_file((base / "a" / marker).lexically_relative(dir()).string(), "");
        EXPECT_EQ(find_project_root(base / "a/b/game.toml"), base / "a") << marker;
    }
}

TEST(OutStem, DropsOnlyAnExecutableEnding) {
    const struct {
        const char* name;
        const char* stem;
    } cases[] = {{"SLUS_012.34", "SLUS_012.34"},
                 {"GAME.EXE", "GAME"},
                 {"game.Exe", "game"},
                 {"main.bin", "main"},
                 {"MAIN.BIN", "MAIN"},
                 {"main.bin2", "main.bin2"},
                 {".exe", ""},
                 {"exe", "exe"},
                 {"a.e", "a.e"},
                 {"", ""},
                 {"prog.elf", "prog.elf"}};
    for (const auto& c : cases)
        EXPECT_EQ(CorvaneV4::derive_out_stem(c.name), c.stem) << c.name;
}

} // namespace
