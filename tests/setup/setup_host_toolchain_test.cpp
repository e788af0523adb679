// Finding a toolchain pack (stand-ins whose tools link to the installed cmake, clang and lld)
// and activating it on this process's environment.
#include "setup_host_test_support.h"

#include "platform/spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using SetupHostToolchain = SetupHostTest;

// The path below a data folder where the tests expect packs. It follows the program folder under
// XDG_DATA_HOME and HOME (/x/mirdane/ + kFamily) and follows MIRDANE_DATA_HOME directly (/d/ +
// kFamily), while MIRDANE_TOOLCHAIN_CACHE is taken as it stands (/c).
const std::string kFamily = "toolchains/cmake-clang-v1";

} // namespace

// Each row builds its own folder tree, environment and stored state, then asks
// resolve_toolchain_bin for one answer. Where a row makes two packs, the expected one shows which
// source wins or which candidate is refused.
TEST_F(SetupHostToolchain, PackIsFoundInOrder) {
    struct Case {
        const char* what;
        std::vector<const char*> packs;                        // pack roots made
        std::vector<std::pair<const char*, const char*>> vars; // variable, relative value
        // Null stores nothing, so the search has to go on to the later sources.
        const char* cli_bin;                                   // g_cli_toolchain_bin, relative
        const char* pointer;                                   // pointer file line, relative
        const char* expected;                                  // relative pack root; "" = none
    };
    // The table keeps c_str() pointers into these strings, so they must be declared before it and
    // stay unmodified while the rows run.
    const std::string share = "home/.local/share/mirdane/" + kFamily;
    const std::string share_corvane = "home/.local/share/corvane/" + kFamily;
    const std::string latest = share + "/latest", offline = share + "/offline";
    const std::string nested = share + "/v1.4";
    const std::string nested2 = share + "/a/b";
    const std::string xdg = "xdg/mirdane/" + kFamily + "/latest";
    const Case cases[] = {
        {"reported bin first", {"A", "B"}, {{"MIRDANE_TOOLCHAIN_DIR", "B"}}, "A/bin", nullptr, "A"},
        {"reported bin without cmake passed over",
         {"B"},
         {{"MIRDANE_TOOLCHAIN_DIR", "B"}},
         "empty",
         nullptr,
         "B"},
        {"variable without a pack passed over",
         {"B"},
         {{"MIRDANE_TOOLCHAIN_DIR", "empty"}, {"CORVANE_TOOLCHAIN_DIR", "B"}},
         nullptr,
         nullptr,
         "B"},
        {"variable order",
         {"B", "C"},
         {{"KDV_TOOLCHAIN_DIR", "B"}, {"TOOLCHAIN_DIR", "C"}},
         nullptr,
         nullptr,
         "C"},
        {"variable holding the list separator refused",
         {"odd:dir", "p/toolchain"},
         {{"MIRDANE_TOOLCHAIN_DIR", "odd:dir"}},
         nullptr,
         nullptr,
         "p/toolchain"},
        {"pointer file", {"C", "p/toolchain"}, {}, nullptr, "C/bin", "C"},
        {"pointer to a deleted folder ignored",
         {"p/toolchain/pack"},
         {},
         nullptr,
         "gone/bin",
         "p/toolchain/pack"},
        {"pointer holding the list separator refused",
         {"x:y", "p/toolchain"},
         {},
         nullptr,
         "x:y/bin",
         "p/toolchain"},
        {"project toolchain before the caches",
         {"p/toolchain", latest.c_str()},
         {},
         nullptr,
         nullptr,
         "p/toolchain"},
        {"latest before offline",
         {latest.c_str(), offline.c_str()},
         {},
         nullptr,
         nullptr,
         latest.c_str()},
        {"offline before the base's own packs",
         {offline.c_str(), nested.c_str()},
         {},
         nullptr,
         nullptr,
         offline.c_str()},
        {"one level down in the base", {nested.c_str()}, {}, nullptr, nullptr, nested.c_str()},
        {"two levels down is out of reach", {nested2.c_str()}, {}, nullptr, nullptr, ""},
        {"mirdane before corvane",
         {share_corvane.c_str(), nested.c_str()},
         {},
         nullptr,
         nullptr,
         nested.c_str()},
        {"XDG before HOME",
         {xdg.c_str(), latest.c_str()},
         {{"XDG_DATA_HOME", "xdg"}},
         nullptr,
         nullptr,
         xdg.c_str()},
        {"named cache first",
         {"cache/latest", latest.c_str()},
         {{"MIRDANE_TOOLCHAIN_CACHE", "cache"}},
         nullptr,
         nullptr,
         "cache/latest"},
        {"nothing", {}, {}, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Packs left by an earlier row could win over the one this row expects, so the roots are
        // cleared each time. "empty" needs no clearing because no row puts a pack in it, and
        // "gone" must never exist.
        for (const char* d : {"A", "B", "C", "odd:dir", "x:y", "p", "cache", "xdg", "home"})
            fs::remove_all(at(d));
        fs::create_directories(at("empty"));
        // This test does not set HOME itself, yet the rows with packs under home/.local/share need
        // it to lead to this folder.
        fs::create_directories(at("home"));
        make_project("p");
        for (const char* p : c.packs)
            make_pack(p);
        // A value from the previous row or from the developer's own shell would otherwise take
        // part in the search.
        for (const char* v : {"MIRDANE_TOOLCHAIN_DIR", "CORVANE_TOOLCHAIN_DIR", "TOOLCHAIN_DIR",
                              "KDV_TOOLCHAIN_DIR", "XDG_DATA_HOME", "MIRDANE_TOOLCHAIN_CACHE"})
            set_env(v, std::nullopt);
        for (const auto& [name, value] : c.vars)
            set_env(name, at(value));
        // State is reset before the project root and the reported bin are stored, so the row
        // starts from its own values and not from what the last search left.
        setup_host_reset_state();
        host_store(g_project_root, at("p"));
        if (c.cli_bin) host_store(g_cli_toolchain_bin, at(c.cli_bin));
        // The line ends in a blank, a carriage return and a newline on purpose: "C/bin \r\n" must
        // still resolve to C/bin. In the "pointer file" row p/toolchain is a pack too, so the
        // pointer must also win over the project's own folder.
        if (c.pointer) write_file("p/toolchain/.corvane-bin", at(c.pointer) + " \r\n");
        std::string bin;
        EXPECT_EQ(resolve_toolchain_bin(&bin), c.expected[0] != 0);
        // A failed search must leave the caller's string empty, which is why bin is declared anew
        // for each row.
        EXPECT_EQ(bin, c.expected[0] ? at(std::string(c.expected) + "/bin") : "");
    }
}

// The folders named here are never created by the test, so the bases have to come from the
// variables' text alone. The comparison is of whole vectors, so order and repeats count.
TEST_F(SetupHostToolchain, CacheBasesFromTheEnvironment) {
    struct Case {
        const char* what;
        // Held as std::string, since some values are built with kFamily and a pointer into such a
        // temporary would dangle.
        std::vector<std::pair<const char*, std::string>> vars;
        std::vector<std::string> expected;
        // Not simply the first base: with all four variables set it is /x/mirdane/..., past /c and
        // /d/.... With only /c listed it is /c, and with no bases it is empty.
        std::string shared;
    };
    // In the duplicate row, XDG_DATA_HOME is "/h/.local/share/" and HOME is "/h". Both lead to the
    // same mirdane and corvane folders, so two entries are expected instead of four, and the
    // trailing slash must not make them look different.
    const Case cases[] = {
        {"HOME only",
         {{"HOME", "/h"}},
         {"/h/.local/share/mirdane/" + kFamily, "/h/.local/share/corvane/" + kFamily},
         "/h/.local/share/mirdane/" + kFamily},
        {"all of them",
         {{"MIRDANE_TOOLCHAIN_CACHE", "/c"},
          {"MIRDANE_DATA_HOME", "/d"},
          {"XDG_DATA_HOME", "/x"},
          {"HOME", "/h"}},
         {"/c", "/d/" + kFamily, "/x/mirdane/" + kFamily, "/x/corvane/" + kFamily,
          "/h/.local/share/mirdane/" + kFamily, "/h/.local/share/corvane/" + kFamily},
         "/x/mirdane/" + kFamily},
        {"one folder reached twice is listed once",
         {{"XDG_DATA_HOME", "/h/.local/share/"}, {"HOME", "/h"}},
         {"/h/.local/share/mirdane/" + kFamily, "/h/.local/share/corvane/" + kFamily},
         "/h/.local/share/mirdane/" + kFamily},
        {"letter case tells folders apart here",
         {{"MIRDANE_TOOLCHAIN_CACHE", "/H/.local/share/corvane/" + kFamily}, {"HOME", "/h"}},
         {"/H/.local/share/corvane/" + kFamily, "/h/.local/share/mirdane/" + kFamily,
          "/h/.local/share/corvane/" + kFamily},
         "/h/.local/share/mirdane/" + kFamily},
        {"no mirdane base: the first", {{"MIRDANE_TOOLCHAIN_CACHE", "/c"}}, {"/c"}, "/c"},
        {"nothing set", {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // HOME is cleared here as well, or the "nothing set" row would still list two bases.
        for (const char* v :
             {"MIRDANE_TOOLCHAIN_CACHE", "MIRDANE_DATA_HOME", "XDG_DATA_HOME", "HOME"})
            set_env(v, std::nullopt);
        for (const auto& [name, value] : c.vars)
            set_env(name, value);
        EXPECT_EQ(collect_toolchain_cache_bases(), c.expected);
        EXPECT_EQ(shared_toolchain_base(), c.shared);
        // Without a base the answer must be empty; joining blindly would give "/latest" at the
        // file system root.
        EXPECT_EQ(shared_toolchain_latest_dir(), c.shared.empty() ? "" : c.shared + "/latest");
    }
}

TEST_F(SetupHostToolchain, ActivationPutsThePackOnTheEnvironmentOncePerCall) {
    make_project("p");
    // The flag goes with the python/bin folder expected below. A pack made without it, as in the
    // installed-pack test, puts bin itself at the front of PATH.
    make_pack("p/toolchain", true);
    host_store(g_project_root, at("p"));
    const std::string root = at("p/toolchain");
    const std::string bin = root + "/bin";
    const std::string py = root + "/python/bin";
    set_env("PATH", "/usr/bin:/bin");
    set_env("CMAKE_PREFIX_PATH", "/opt/other");

    activate_toolchain_path();
    EXPECT_EQ(std::string(g_toolchain_bin), bin);
    // Python's folder comes first, then the pack's bin, and the earlier entries keep their order
    // behind both.
    EXPECT_EQ(env_text("PATH"), py + ":" + bin + ":/usr/bin:/bin");
    EXPECT_EQ(env_text("MIRDANE_PYTHON"), py + "/python3");
    EXPECT_EQ(env_text("MIRDANE_TOOLCHAIN_DIR"), root);
    EXPECT_EQ(env_text("ZLIB_ROOT"), root);
    // The prefix path gets the pack root rather than its bin, because CMake searches for include
    // and lib folders below each prefix.
    EXPECT_EQ(env_text("CMAKE_PREFIX_PATH"), root + ":/opt/other");
    // A shell started now finds the pack's tools first (PATH is read by sh, not by us).
    platform::RunOptions options;
    options.capture_first_line = true;
    options.deadline_ms = 10000;
    EXPECT_EQ(platform::run_process({"/bin/sh", "-c", "command -v cmake"}, options).first_line,
              bin + "/cmake");
    options.capture_first_line = true;
    // rfind with position 0 returns 0 only if the line begins with "cmake". The program is given
    // by bare name, so this process has to find it through PATH.
    EXPECT_EQ(platform::run_process({"cmake", "--version"}, options).first_line.rfind("cmake", 0),
              0u);

    // A second call puts both folders on PATH again, hence the count of two for each, whereas the
    // root already in CMAKE_PREFIX_PATH is not added twice.
    activate_toolchain_path();
    const std::vector<std::string> entries = split_list(env_text("PATH"));
    EXPECT_EQ(std::count(entries.begin(), entries.end(), bin), 2);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), py), 2);
    EXPECT_EQ(env_text("CMAKE_PREFIX_PATH"), root + ":/opt/other");

    // Without PATH or a prefix path: the pack alone.
    set_env("PATH", std::nullopt);
    // An empty value must count like an unset one. A leftover separator would matter on PATH,
    // where an empty entry means the current folder.
    set_env("CMAKE_PREFIX_PATH", "");
    activate_toolchain_path();
    EXPECT_EQ(env_text("PATH"), py + ":" + bin);
    EXPECT_EQ(env_text("CMAKE_PREFIX_PATH"), root);
}

TEST_F(SetupHostToolchain, NothingChangesWithoutAUsablePack) {
    make_project("p");
    make_pack("p/tool:chain");
    host_store(g_project_root, at("p"));
    // The pack itself is complete; only its name rules it out. On PATH, ".../tool:chain/bin" would
    // be read as two entries, ".../tool" and "chain/bin".
    set_env("MIRDANE_TOOLCHAIN_DIR", at("p/tool:chain"));
    set_env("PATH", "/usr/bin");
    activate_toolchain_path();
    EXPECT_EQ(g_toolchain_bin[0], '\0');
    EXPECT_EQ(env_text("PATH"), "/usr/bin");
    EXPECT_EQ(env_text("ZLIB_ROOT"), "");
    // The refused value stays as it was set; activation neither clears nor rewrites it.
    EXPECT_EQ(env_text("MIRDANE_TOOLCHAIN_DIR"), at("p/tool:chain"));

    // A pack whose own folder holds the separator is never activated or remembered.
    EXPECT_FALSE(activate_installed_pack_root(at("p/tool:chain")));
    EXPECT_FALSE(fs::exists(at("p/toolchain/.corvane-bin")));
    EXPECT_EQ(env_text("PATH"), "/usr/bin");
}

TEST_F(SetupHostToolchain, InstalledPackIsActivatedCheckedAndRemembered) {
    make_project("p");
    host_store(g_project_root, at("p"));
    make_pack("cache/1.2.3");
    set_env("PATH", "/usr/bin:/bin");
    // Given the folder above the pack, the pack one level down is taken.
    ASSERT_TRUE(activate_installed_pack_root(at("cache")));
    const std::string bin = at("cache/1.2.3/bin");
    EXPECT_EQ(std::string(g_cli_toolchain_bin), bin);
    EXPECT_EQ(std::string(g_toolchain_bin), bin);
    EXPECT_EQ(std::string(g_cmake), bin + "/cmake");
    // The pointer holds the bin folder, not the pack root, followed by a single newline.
    EXPECT_EQ(read_file_bytes(at("p/toolchain/.corvane-bin")), bin + "\n");
    EXPECT_EQ(env_text("CORVANE_TOOLCHAIN_DIR"), at("cache/1.2.3"));
    EXPECT_EQ(split_list(env_text("PATH")).front(), bin);

    // The pointer now leads a fresh process state back to the same pack.
    setup_host_reset_state();
    host_store(g_project_root, at("p"));
    // Activation exported the pack through these variables. Left set, they could answer the search
    // and the pointer would go untested.
    set_env("MIRDANE_TOOLCHAIN_DIR", std::nullopt);
    set_env("CORVANE_TOOLCHAIN_DIR", std::nullopt);
    std::string found;
    ASSERT_TRUE(resolve_toolchain_bin(&found));
    EXPECT_EQ(found, bin);

    struct Case {
        const char* what;
        const char* cmake_script; // replaces bin/cmake
        const char* remove;       // tool removed from bin
    };
    const Case broken[] = {
        {"cmake fails its version check", "exit 1\n", nullptr},
        {"no compiler", nullptr, "clang"},
        {"no pack at all", nullptr, "cmake"},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.what);
        fs::remove_all(at("bad"));
        make_pack("bad/pack");
        if (c.cmake_script) {
            // The pack's tools are links to the installed programs, so the link goes first;
            // writing through it would aim at the real cmake.
            fs::remove(at("bad/pack/bin/cmake"));
            make_script("bad/pack/bin/cmake", c.cmake_script);
        }
        if (c.remove) fs::remove(at(std::string("bad/pack/bin/") + c.remove));
        // The folder above the pack is passed, so each broken pack has to be refused after the
        // same one-level descent that succeeded for "cache".
        EXPECT_FALSE(activate_installed_pack_root(at("bad")));
    }
}

TEST_F(SetupHostToolchain, PackFolderHelpers) {
    make_pack("direct");
    make_pack("outer/inner");
    make_pack("deep/a/b");
    std::string root;
    EXPECT_TRUE(unwrap_toolchain_pack_root(at("direct"), &root));
    EXPECT_EQ(root, at("direct"));
    EXPECT_TRUE(unwrap_toolchain_pack_root(at("outer"), &root));
    EXPECT_EQ(root, at("outer/inner"));
    // Only the folder itself and its direct children are looked at; deep/a/b lies two levels down.
    EXPECT_FALSE(unwrap_toolchain_pack_root(at("deep"), &root));
    // Hidden folders (like the installer's staging) are not packs.
    make_pack("hidden/.staging-host");
    EXPECT_FALSE(unwrap_toolchain_pack_root(at("hidden"), &root));

    struct Leaf {
        const char* path;
        bool latest;
    };
    // Trailing slashes are ignored and one closing bin is stepped over: "/c/latest/bin//" becomes
    // "/c/latest", whose last part matches. "/c/1.2/bin" leaves "1.2", and the match is
    // case-sensitive.
    for (const Leaf& l :
         {Leaf{"/c/latest", true}, Leaf{"/c/latest/", true}, Leaf{"/c/latest/bin", true},
          Leaf{"/c/latest/bin//", true}, Leaf{"/c/1.2/bin", false}, Leaf{"/c/latest/x", false},
          Leaf{"/c/Latest", false}, Leaf{"latest", true}})
        EXPECT_EQ(path_is_toolchain_latest_leaf(l.path), l.latest) << l.path;

    struct Version {
        const char* json;
        // The buffer size passed in, terminator included: 4 leaves room for "1.2" out of "1.2.3",
        // and 1 leaves room for no text, which counts as failure.
        size_t size;
        const char* expected; // null = false
    };
    // The row with the number 3 pins down that the value is the next quoted text after the version
    // key, here "tag"; the file is not read by full JSON rules.
    const Version versions[] = {
        {"{\"version\": \"1.2.3\"}", 64, "1.2.3"},
        {"{\"name\":\"x\",\"version\":\"v2\"}", 64, "v2"},
        {"{\"version\": \"1.2.3\"}", 4, "1.2"},
        {"{\"version\": \"1.2.3\"}", 1, nullptr},
        {"{\"version\": \"\"}", 64, nullptr},
        {"{\"version\": 3, \"tag\": \"t\"}", 64, "tag"},
        {"{\"tag\": \"t\"}", 64, nullptr},
    };
    for (const Version& v : versions) {
        write_file("v/mirdane-toolchain.json", v.json);
        char out[64] = "unchanged";
        EXPECT_EQ(read_pack_version(at("v"), out, v.size), v.expected != nullptr) << v.json;
        if (v.expected) {
            EXPECT_STREQ(out, v.expected) << v.json;
        }
    }
    char out[8];
    EXPECT_FALSE(read_pack_version(at("missing"), out, sizeof out));
}

TEST_F(SetupHostToolchain, CmakeIsChosenFromVariablePackOrPath) {
    make_pack("pack");
    // An empty plain file serves two rows: named by CMAKE it is accepted, but in the last row,
    // where its folder is the whole PATH, it must not be taken for a program.
    write_file("named/cmake", "");
    make_script("path/cmake", "exit 0\n");
    struct Case {
        const char* what;
        const char* cmake_var;
        bool pack;
        const char* path;
        const char* expected; // relative, "=" bare name, "" none
    };
    const Case cases[] = {
        {"variable", "named/cmake", true, "path", "named/cmake"},
        {"variable naming nothing", "named/none", true, "path", "pack/bin/cmake"},
        {"pack", nullptr, true, "path", "pack/bin/cmake"},
        {"bare name on PATH", nullptr, false, "path", "=cmake"},
        {"nothing", nullptr, false, "named", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup_host_reset_state();
        set_env("CMAKE", c.cmake_var ? std::optional<std::string>(at(c.cmake_var)) : std::nullopt);
        set_env("MIRDANE_TOOLCHAIN_DIR",
                c.pack ? std::optional<std::string>(at("pack")) : std::nullopt);
        // PATH is one test folder only, so a cmake installed on the machine cannot be picked up.
        set_env("PATH", at(c.path));
        // "=cmake" means the bare word "cmake" is stored and left to PATH lookup; other non-empty
        // values are turned into full paths. An empty result also means find_cmake must return
        // false.
        const std::string expected = c.expected[0] == '=' ? std::string(c.expected + 1)
                                     : c.expected[0] != 0 ? at(c.expected)
                                                          : "";
        EXPECT_EQ(find_cmake(), !expected.empty());
        EXPECT_EQ(std::string(g_cmake), expected);
    }
}
