// The toolchain health test with the real cmake, compiler and linker (through a pack whose
// tools link to them), the minimum-version rule, and the repair that moves broken packs aside
// only inside the toolchain cache.
#include "setup_host_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kHealthCache = "home/.local/share/mirdane/toolchains/cmake-clang-v1";

class SetupHostHealth : public SetupHostTest {
  protected:
    void SetUp() override {
        SetupHostTest::SetUp();
        make_project("proj");
        host_store(g_project_root, at("proj"));
    }
    // A pack whose linker is a program that always fails: every tool is there, but nothing links.
    void break_linker(const std::string& pack) {
        fs::remove(at(pack + "/bin/ld.lld"));
        make_script(pack + "/bin/ld.lld", "exit 1\n");
    }
};

TEST_F(SetupHostHealth, RealToolsPassAndEachMissingOrBrokenPieceFails) {
    enum Spoil { kNone, kNoLinker, kLldOnly, kBadLinker, kBadCmake, kNoCompiler };
    struct Case {
        const char* what;
        Spoil spoil;
        bool healthy;
    };
    const Case cases[] = {
        {"intact stand-in", kNone, true},
        {"no linker at all", kNoLinker, false},
        {"lld alone still counts as a linker", kLldOnly, true},
        {"linker that cannot link", kBadLinker, false},
        {"cmake that does not run", kBadCmake, false},
        {"no compiler", kNoCompiler, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pack = "packs/p" + std::to_string(n++);
        make_pack(pack);
        const std::string bin = pack + "/bin/";
        switch (c.spoil) {
        case kNone:
            break;
        case kNoLinker:
            fs::remove(at(bin + "ld.lld"));
            break;
        case kLldOnly:
            fs::rename(at(bin + "ld.lld"), at(bin + "lld"));
            break;
        case kBadLinker:
            break_linker(pack);
            break;
        case kBadCmake:
            fs::remove(at(bin + "cmake"));
            make_script(bin + "cmake", "exit 2\n");
            break;
        case kNoCompiler:
            fs::remove(at(bin + "clang"));
            break;
        }
        EXPECT_EQ(toolchain_bin_is_healthy(at(pack + "/bin")), c.healthy);
    }
    // The probe leaves nothing behind in the temporary area it was given.
    set_env("TMPDIR", at("tmp"));
    fs::create_directories(at("tmp"));
    EXPECT_TRUE(toolchain_bin_is_healthy(at("packs/p0/bin")));
    EXPECT_TRUE(fs::is_empty(at("tmp")));
}

TEST_F(SetupHostHealth, VersionsCompareWithMissingComponentsAsZero) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"1.2", "1.2.0", 0},    {"1.2.0", "1.2", 0},  {"v2", "1.9", 1},     {"1.10", "1.9", 1},
        {"1.4", "v1.4.0", 0},   {"1.5", "v1.4.9", 1}, {"1.4", "1.4.1", -1}, {"V3.0", "v3", 0},
        {"1.2-beta", "1.2", 0}, {"vx", "0", 0},       {"", "0.0.1", -1},    {"10", "9.99", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compare_pack_versions(c.a, c.b), c.expected);
        EXPECT_EQ(compare_pack_versions(c.b, c.a), -c.expected);
    }
    make_pack("versioned", false, "{\"version\": \"1.2\"}");
    make_pack("unversioned", false, "{}");
    EXPECT_TRUE(pack_meets_min_version(at("unversioned")));
    set_env("MIRDANE_TOOLCHAIN_MIN_VERSION", "1.2.0");
    EXPECT_TRUE(pack_meets_min_version(at("versioned")));
    EXPECT_FALSE(pack_meets_min_version(at("unversioned")));
    set_env("MIRDANE_TOOLCHAIN_MIN_VERSION", "1.2.1");
    EXPECT_FALSE(pack_meets_min_version(at("versioned")));
}

TEST_F(SetupHostHealth, ReadinessActivatesAHealthyPack) {
    make_pack(kHealthCache + "/latest");
    EXPECT_EQ(host_toolchain_is_ready(), 1);
    EXPECT_EQ(std::string(g_toolchain_bin), at(kHealthCache + "/latest/bin"));
    EXPECT_EQ(host_toolchain_repair_note(), nullptr);
    // A pack below the minimum version is not ready, and it is not broken either.
    set_env("MIRDANE_TOOLCHAIN_MIN_VERSION", "9");
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    EXPECT_TRUE(fs::is_directory(at(kHealthCache + "/latest/bin")));
    EXPECT_EQ(host_toolchain_repair_note(), nullptr);
}

TEST_F(SetupHostHealth, BrokenPackInsideTheCacheIsQuarantinedOutsideItIsNot) {
    // Inside the cache, reached through the project's pointer file: moved to ".broken",
    // replacing an older quarantined copy.
    make_pack(kHealthCache + "/v1.4");
    break_linker(kHealthCache + "/v1.4");
    write_file(kHealthCache + "/v1.4.broken/mirdane-toolchain.json", "{\"version\": \"old\"}");
    write_project_toolchain_stamp(at(kHealthCache + "/v1.4/bin"));
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    EXPECT_FALSE(fs::exists(at(kHealthCache + "/v1.4")));
    EXPECT_TRUE(fs::exists(at(kHealthCache + "/v1.4.broken/bin/clang")));
    ASSERT_NE(host_toolchain_repair_note(), nullptr);
    EXPECT_STREQ(host_toolchain_repair_note(),
                 "Portable toolchain is installed but cannot compile/link (path or library "
                 "error). Redownload the latest pack.");
    EXPECT_FALSE(fs::exists(at("proj/toolchain/.corvane-bin")));

    // Outside the cache (a folder the user named): left exactly where it is.
    make_pack("mine");
    break_linker("mine");
    set_env("MIRDANE_TOOLCHAIN_DIR", at("mine"));
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    EXPECT_TRUE(fs::exists(at("mine/bin/clang")));
    EXPECT_FALSE(fs::exists(at("mine.broken")));
}

TEST_F(SetupHostHealth, BrokenLatestLinkLosesOnlyTheLink) {
    make_pack("kept/v2");
    break_linker("kept/v2");
    fs::create_directories(at(kHealthCache));
    fs::create_directory_symlink(at("kept/v2"), at(kHealthCache + "/latest"));
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(at(kHealthCache + "/latest"))));
    EXPECT_TRUE(fs::exists(at("kept/v2/bin/clang")));
    EXPECT_STREQ(host_toolchain_repair_note(),
                 "Removed a broken portable toolchain cache (compiler/linker failed a smoke "
                 "test). Download the latest pack to continue.");

    // A dangling "latest" link goes too; a pack folder that lacks the pack's marker file is
    // never removed, even inside the cache.
    fs::create_directory_symlink("gone", at(kHealthCache + "/latest"));
    fs::create_directories(at(kHealthCache + "/plain/bin"));
    heal_broken_toolchain_pointers();
    EXPECT_FALSE(fs::exists(fs::symlink_status(at(kHealthCache + "/latest"))));
    EXPECT_FALSE(remove_toolchain_folder(at(kHealthCache + "/plain")));
    EXPECT_TRUE(fs::exists(at(kHealthCache + "/plain/bin")));
}

TEST_F(SetupHostHealth, QuarantineNeverFollowsALinkOutOfTheCache) {
    // A pack outside the cache reached through a versioned link inside it: the link is not a
    // pack folder of ours, so neither it nor its target is moved.
    make_pack("outside");
    break_linker("outside");
    fs::create_directories(at(kHealthCache));
    fs::create_directory_symlink(at("outside"), at(kHealthCache + "/v9"));
    quarantine_toolchain_pack(at(kHealthCache + "/v9/bin"));
    EXPECT_TRUE(fs::exists(at("outside/bin/clang")));
    EXPECT_TRUE(fs::is_symlink(at(kHealthCache + "/v9")));
    EXPECT_FALSE(fs::exists(at(kHealthCache + "/v9.broken")));
    EXPECT_FALSE(toolchain_folder_in_cache(at("outside")));
}

// Where no pack is found, the system's own cmake and C++ compiler serve, when they run: the
// readiness says so and the ensure step (the one a rebuild takes) passes without a download.
TEST_F(SetupHostHealth, WithoutAPackTheSystemToolsServeWhenTheyRun) {
    g_system_build_tools = true;
    const std::string cmake = installed_tool("cmake"), cxx = installed_tool("c++");
    ASSERT_FALSE(cmake.empty());
    ASSERT_FALSE(cxx.empty());
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> tools; // name in the folder, target
        bool ready;
    };
    const Case cases[] = {
        {"cmake and c++", {{"cmake", cmake}, {"c++", cxx}}, true},
        {"cmake and g++ alone", {{"cmake", cmake}, {"g++", cxx}}, true},
        {"no compiler", {{"cmake", cmake}}, false},
        {"no cmake", {{"c++", cxx}}, false},
        {"a cmake that does not run", {{"cmake", "/bin/false"}, {"c++", cxx}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(at("path"));
        fs::create_directories(at("path"));
        for (const auto& [name, target] : c.tools)
            fs::create_symlink(target, at("path/" + name));
        // The search path holds this folder alone.
        set_env("PATH", at("path"));
        EXPECT_EQ(host_toolchain_is_ready(), c.ready ? 1 : 0);
        std::vector<std::string> steps;
        auto record = [](void* user, float, const char* text) {
            static_cast<std::vector<std::string>*>(user)->push_back(text ? text : "");
        };
        char error[512] = {};
        EXPECT_EQ(
            host_ensure_toolchain_with_progress(0, nullptr, error, sizeof error, record, &steps),
            c.ready ? 1 : 0)
            << error;
        EXPECT_EQ(std::find(steps.begin(), steps.end(), "Using the system's cmake and compiler…") !=
                      steps.end(),
                  c.ready);
    }
    // A build that keeps to packs never takes them.
    fs::remove_all(at("path"));
    fs::create_directories(at("path"));
    fs::create_symlink(cmake, at("path/cmake"));
    fs::create_symlink(cxx, at("path/c++"));
    g_system_build_tools = false;
    EXPECT_EQ(host_toolchain_is_ready(), 0);
}

} // namespace
