// Finding the project root, the product's build folder and whether the generated sources are
// there, in temporary trees.
#include "setup_host_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using SetupHostProject = SetupHostTest;

} // namespace

// Every case builds its own small tree, sets the three inputs to the search (the variable, the
// working folder and the executable's place) and compares the root found. Most rows also plant a
// project that a later step would find, or leave it as the sole one, so that a change in the order
// of the steps shows up as a different root.
TEST_F(SetupHostProject, RootIsFoundInOrderVariableWalkReleasesExecutable) {
    struct Case {
        const char* what;
        std::vector<const char*> projects; // project roots made in the tree
        const char* variable;              // CORVANE_PROJECT_ROOT, relative; null = unset
        const char* cwd;                   // working folder, relative
        const char* exe;                   // this executable, relative
        const char* expected;              // relative root; "" = none found
    };
    // The path "elsewhere/bin/x" lies under none of the listed projects, so in those rows the
    // executable can't supply the root. In the releases rows src/current stands beside the
    // releases folder: from inst/releases/1.0/data the search gets to inst/src/current, which is
    // not an ancestor of the working folder. "Releases" with a capital shows that the folder's
    // name is matched without regard to case.
    const Case cases[] = {
        {"variable first", {"named", "work"}, "named", "work", "elsewhere/bin/x", "named"},
        {"variable without a project is passed over",
         {"work"},
         "empty",
         "work/a/b",
         "elsewhere/bin/x",
         "work"},
        {"working folder itself", {"work"}, nullptr, "work", "elsewhere/bin/x", "work"},
        {"walk up from the working folder",
         {"work"},
         nullptr,
         "work/a/b/c",
         "elsewhere/bin/x",
         "work"},
        {"nearest root wins the walk",
         {"work", "work/a"},
         nullptr,
         "work/a/b",
         "elsewhere/bin/x",
         "work/a"},
        {"releases/<version> finds src/current",
         {"inst/src/current"},
         nullptr,
         "inst/releases/1.0/data",
         "elsewhere/bin/x",
         "inst/src/current"},
        {"a folder named releases finds src/current",
         {"inst/src/current"},
         nullptr,
         "inst/Releases",
         "elsewhere/bin/x",
         "inst/src/current"},
        {"working folder before the executable's",
         {"work", "app"},
         nullptr,
         "work",
         "app/bin/x",
         "work"},
        {"executable's folder when the working folder has none",
         {"app"},
         nullptr,
         "empty",
         "app/bin/x",
         "app"},
        {"executable in releases/<version>",
         {"inst/src/current"},
         nullptr,
         "empty",
         "inst/releases/2.1/x",
         "inst/src/current"},
        {"nothing anywhere", {}, nullptr, "empty", "elsewhere/bin/x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path tree = dir() / "t";
        // Wiping the tree keeps one case's projects from being found by the next.
        fs::remove_all(tree);
        // A folder without a project, used as a working folder that finds nothing and as a
        // variable that must be passed over.
        fs::create_directories(tree / "empty");
        for (const char* p : c.projects)
            make_project(std::string("t/") + p);
        fs::create_directories(tree / c.cwd);
        fs::current_path(tree / c.cwd);
        set_env("CORVANE_PROJECT_ROOT",
                c.variable ? std::optional<std::string>(at(std::string("t/") + c.variable))
                           : std::nullopt);
        place_executable(std::string("t/") + c.exe);
        // The search takes no arguments: the record goes in through g_cfg and the root comes out
        // in g_project_root.
        g_cfg = &config;
        const bool found = discover_project_root();
        EXPECT_EQ(found, c.expected[0] != '\0');
        // A failed search has to leave g_project_root empty as well as return false.
        EXPECT_EQ(std::string(g_project_root),
                  c.expected[0] != '\0' ? at(std::string("t/") + c.expected) : std::string());
        // Leave the tree before the next pass removes it, or the process would be left with a
        // working folder that no longer exists.
        fs::current_path(dir());
    }
}

// A root needs both game.toml and a command script. Each of the two "only" folders has one of
// them, so neither may pass.
TEST_F(SetupHostProject, RootNeedsMarkerAndScriptAndTheGamesOwnVariable) {
    make_project("game");
    write_file("marker_only/game.toml", "");
    write_file("script_only/corvane/corvane_cli.py", "");
    // This project loses the generic script and gains one at tools/cli.py, a place that counts
    // only once the record names it. The folder is therefore refused first, and its script is
    // resolved further down.
    make_project("other_cli");
    fs::remove(at("other_cli/corvane/corvane_cli.py"));
    write_file("other_cli/tools/cli.py", "");
    g_cfg = &config;
    EXPECT_TRUE(looks_like_project_root(at("game")));
    EXPECT_FALSE(looks_like_project_root(at("marker_only")));
    EXPECT_FALSE(looks_like_project_root(at("script_only")));
    EXPECT_FALSE(looks_like_project_root(at("other_cli")));
    // g_cfg points at this same record, so the change takes effect without setting g_cfg again.
    config.cli_rel_path = "tools/cli.py";
    std::string cli;
    EXPECT_TRUE(resolve_cli_path(at("other_cli"), &cli));
    EXPECT_EQ(cli, at("other_cli/tools/cli.py"));
    // The generic script is the second choice.
    EXPECT_TRUE(resolve_cli_path(at("game"), &cli));
    EXPECT_EQ(cli, at("game/corvane/corvane_cli.py"));

    // A game that names its own variable is not found through the generic one.
    fs::current_path(at("home"));
    // The game's own variable replaces the generic one and is not added to it. The generic
    // variable still points at a valid project here, yet the search must fail until the game's
    // variable is set.
    config.root_env_var = "TESSIKRECOMP_PROJECT_ROOT";
    set_env("CORVANE_PROJECT_ROOT", at("game"));
    EXPECT_FALSE(discover_project_root());
    set_env("TESSIKRECOMP_PROJECT_ROOT", at("game"));
    EXPECT_TRUE(discover_project_root());
    EXPECT_EQ(std::string(g_project_root), at("game"));
}

TEST_F(SetupHostProject, WalkTestsTheStartAndNineAncestors) {
    make_project("p");
    std::string deep = "p";
    // Ten levels are made under p. Starting at the ninth, the ninth ancestor is p itself, so p is
    // the tenth and last folder tested. Starting at the tenth, the last folder tested is p/d and p
    // is missed by one.
    for (int i = 0; i < 10; ++i)
        deep += "/d";
    fs::create_directories(at(deep));
    g_cfg = &config;
    // Nine levels below the root: found; ten: out of reach.
    EXPECT_TRUE(walk_up_for_project_root(path_parent(at(deep))));
    EXPECT_FALSE(walk_up_for_project_root(at(deep)));
}

// A root met during a search is refused when others can write to its folder or when another user
// owns it, and the search then carries on upward. A root named by the variable skips that check,
// as the end of the test shows.
TEST_F(SetupHostProject, PlantedRootInASharedOrForeignFolderIsNotAdopted) {
    // Only root can make a folder that belongs to someone else; otherwise that half is skipped.
    const bool can_give_away = ::geteuid() == 0;
    auto give_away = [&](const std::string& path) {
        return ::chown(at(path).c_str(), 65534, 65534) == 0;
    };
    // A real project further up, so a skipped plant shows as that root being found instead.
    make_project("mine");
    make_project("mine/shared");
    fs::create_directories(at("mine/shared/work"));
    // The mode is set with chmod because the umask would cut it down at creation. The sticky bit,
    // as on /tmp, does not make a world-writable folder acceptable.
    ASSERT_EQ(::chmod(at("mine/shared").c_str(), 01777), 0);
    std::vector<const char*> starts{"mine/shared/work"};
    if (can_give_away) {
        make_project("mine/foreign");
        fs::create_directories(at("mine/foreign/work"));
        // The owner of the folder alone is changed, not that of the files in it, so this shows
        // that the folder's owner is enough for a refusal.
        ASSERT_TRUE(give_away("mine/foreign"));
        EXPECT_FALSE(folder_is_trusted_root(at("mine/foreign")));
        starts.push_back("mine/foreign/work");
    }
    g_cfg = &config;

    EXPECT_FALSE(folder_is_trusted_root(at("mine/shared")));
    EXPECT_TRUE(folder_is_trusted_root(at("mine")));
    for (const char* start : starts) {
        SCOPED_TRACE(start);
        // From mine/shared/work the walk tests work, which is no project, then shared, which has
        // all the files but is refused, and then reaches mine.
        fs::current_path(at(start));
        ASSERT_TRUE(discover_project_root());
        EXPECT_EQ(std::string(g_project_root), at("mine"));
    }
    // The same for the releases layout's src/current.
    make_project("mine/inst/src/current");
    fs::create_directories(at("mine/inst/releases/1"));
    // Accepted first with ordinary permissions, so that the refusal after the chmod can come from
    // the mode alone and not from a wrong layout.
    EXPECT_TRUE(try_mirdane_src_current(at("mine/inst/releases/1")));
    ASSERT_EQ(::chmod(at("mine/inst/src/current").c_str(), 0777), 0);
    EXPECT_FALSE(try_mirdane_src_current(at("mine/inst/releases/1")));
    // Put the ordinary mode back, so that ownership is the one remaining reason for the next
    // refusal.
    ASSERT_EQ(::chmod(at("mine/inst/src/current").c_str(), 0755), 0);
    if (can_give_away) {
        ASSERT_TRUE(give_away("mine/inst/src/current"));
        EXPECT_FALSE(try_mirdane_src_current(at("mine/inst/releases/1")));
    }

    // A root the user names is theirs to choose.
    set_env("CORVANE_PROJECT_ROOT", at("mine/shared"));
    // The working folder is still below mine, where the walk would answer mine, so getting
    // mine/shared proves that the variable decided.
    ASSERT_TRUE(discover_project_root());
    EXPECT_EQ(std::string(g_project_root), at("mine/shared"));
    fs::current_path(dir());
}

// The variable is taken as it stands, while the record's name, build, build-release and build-ci
// count only when the folder exists. When none does, the answer is a folder still to be made: the
// record's name, or build-release without one.
TEST_F(SetupHostProject, BuildFolderFollowsVariableThenExistingFoldersThenDefault) {
    struct Case {
        const char* what;
        const char* build_dir_name; // record field; null = generic
        const char* variable;       // CORVANE_BUILD_DIR; null = unset
        std::vector<const char*> folders;
        const char* expected; // relative to the root, or absolute when it starts with "/"
    };
    // The cases keep pointers into this string, so it must outlive them. The folder is not
    // created, which shows that the variable's value need not exist.
    const std::string named = at("elsewhere/not-yet");
    const Case cases[] = {
        {"variable, even when missing", nullptr, named.c_str(), {"build-release"}, named.c_str()},
        {"generic first probe is build", nullptr, nullptr, {"build", "build-release"}, "build"},
        {"build-release before build-ci",
         nullptr,
         nullptr,
         {"build-ci", "build-release"},
         "build-release"},
        {"build-ci last", nullptr, nullptr, {"build-ci"}, "build-ci"},
        {"the record's name first", "out", nullptr, {"build", "out"}, "out"},
        {"nothing: build-release", nullptr, nullptr, {}, "build-release"},
        {"nothing: the record's name", "out", nullptr, {}, "out"},
    };
    make_project("p");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The project is shared by all the cases, so each possible folder is cleared before the
        // row's own are made.
        for (const char* f : {"build", "build-release", "build-ci", "out"})
            fs::remove_all(at(std::string("p/") + f));
        for (const char* f : c.folders)
            fs::create_directories(at(std::string("p/") + f));
        config.build_dir_name = c.build_dir_name;
        set_env("CORVANE_BUILD_DIR",
                c.variable ? std::optional<std::string>(c.variable) : std::nullopt);
        codegen_take_config(&config);
        // The root is stored directly, so finding it plays no part in this test.
        host_store(g_project_root, at("p"));
        ASSERT_TRUE(resolve_build_paths());
        const std::string expected =
            c.expected[0] == '/' ? std::string(c.expected) : at(std::string("p/") + c.expected);
        EXPECT_EQ(std::string(g_build_dir), expected);
        EXPECT_EQ(std::string(g_exe_path), expected + "/Product");
    }
    // A build folder that does not fit is no build folder.
    set_env("CORVANE_BUILD_DIR", "/" + std::string(1200, 'b'));
    EXPECT_FALSE(resolve_build_paths());
    // Both globals still held the last case's paths before this call. A failure must empty them,
    // so that no caller goes on with an old or a cut-off path.
    EXPECT_EQ(g_build_dir[0], '\0');
    EXPECT_EQ(g_exe_path[0], '\0');
}

// The answer is 0 only when the game's unit and one of three BIOS sources are there, or when there
// is no project to look in. Either half alone still counts as missing.
TEST_F(SetupHostProject, SourcesCountAsMissingUntilGameAndBiosUnitsExist) {
    struct Case {
        const char* what;
        bool project;
        std::vector<const char*> files;
        int missing;
    };
    const Case cases[] = {
        {"no project: not missing", false, {}, 0},
        {"nothing generated", true, {}, 1},
        {"game without a BIOS unit", true, {"generated/SLUS_960.22_dispatch.c"}, 1},
        {"BIOS unit without the game", true, {"corvane/generated/OpenBIOS_dispatch.c"}, 1},
        {"game and open BIOS",
         true,
         {"generated/SLUS_960.22_dispatch.c", "corvane/generated/OpenBIOS_dispatch.c"},
         0},
        {"game and retail BIOS",
         true,
         {"generated/SLUS_960.22_dispatch.c", "corvane/generated/SCPH1001_dispatch.c"},
         0},
        {"game and the SDK's own BIOS",
         true,
         {"generated/SLUS_960.22_dispatch.c", "corvane/tests/guest/testbios/describe_testbios.py"},
         0},
    };
    // Together with the executable's place, this working folder makes sure that the row without a
    // project finds none.
    fs::create_directories(at("empty"));
    fs::current_path(at("empty"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(at("p"));
        // Without the reset, a root found in an earlier pass could answer for this one.
        setup_host_reset_state();
        place_executable("elsewhere/bin/x");
        if (c.project) {
            // Passing false leaves the generated sources out, so that the row's own list decides
            // the result.
            make_project("p", false);
            for (const char* f : c.files)
                write_file(std::string("p/") + f, "");
            set_env("CORVANE_PROJECT_ROOT", at("p"));
        } else {
            set_env("CORVANE_PROJECT_ROOT", std::nullopt);
        }
        EXPECT_EQ(corvane_codegen_host_sources_missing(&config), c.missing);
    }
    // This game's own sentinel.
    CodegenHostConfig game = config;
    // The last case left a complete project for the first game's name, so this different sentinel
    // is the one thing that can be missing.
    game.sources_sentinel = "generated/SLUS_970.11_dispatch.c";
    EXPECT_EQ(corvane_codegen_host_sources_missing(&game), 1);
    // A record without a target or product name answers "not missing".
    CodegenHostConfig partial = config;
    partial.exe_basename = nullptr;
    EXPECT_EQ(corvane_codegen_host_sources_missing(&partial), 0);
    // A null record is allowed and gets the same answer.
    EXPECT_EQ(corvane_codegen_host_sources_missing(nullptr), 0);
    fs::current_path(dir());
}

TEST_F(SetupHostProject, PathHelpers) {
    struct Case {
        const char* path;
        const char* parent;
        const char* leaf;
    };
    // Both kinds of slash separate, and repeated or trailing ones are dropped: "/a/b//" gives "/a"
    // and "b". The root is its own parent and has an empty leaf, while a bare name has "." as its
    // parent.
    const Case cases[] = {
        {"a", ".", "a"},       {"a/", ".", "a"},          {"/a", "/", "a"},   {"/a/b", "/a", "b"},
        {"/a/b//", "/a", "b"}, {"/a//b", "/a", "b"},      {"a\\b", "a", "b"}, {"/", "/", ""},
        {"", ".", ""},         {"rel/x/y", "rel/x", "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_parent(c.path), c.parent);
        EXPECT_EQ(path_leaf(c.path), c.leaf);
    }
    // A slash is added only when the first part doesn't already end in either kind. An empty first
    // part adds none, since "/b" would turn a relative name into an absolute one.
    EXPECT_EQ(join_path("a", "b"), "a/b");
    EXPECT_EQ(join_path("a/", "b"), "a/b");
    EXPECT_EQ(join_path("a\\", "b"), "a\\b");
    EXPECT_EQ(join_path("", "b"), "b");

    struct Flag {
        const char* value;
        bool set;
    };
    // Unset, empty, zeros, "false" and "Off" all mean not set. "00" shows that more than a single
    // "0" is recognised, and "Off" that case is ignored.
    for (const Flag& f :
         {Flag{nullptr, false}, Flag{"", false}, Flag{"0", false}, Flag{"00", false},
          Flag{"1", true}, Flag{"yes", true}, Flag{"false", false}, Flag{"Off", false}}) {
        set_env("CORVANE_FORCE_SETUP",
                f.value ? std::optional<std::string>(f.value) : std::nullopt);
        EXPECT_EQ(env_flag_set("CORVANE_FORCE_SETUP"), f.set) << (f.value ? f.value : "unset");
    }

    write_file("d/f", "");
    EXPECT_TRUE(path_is_under_dir(at("d/f"), at("d")));
    EXPECT_TRUE(path_is_under_dir(at("d"), at("d")));
    // "dx" begins with the same letters as "d", so a plain comparison of prefixes would wrongly
    // accept it.
    EXPECT_FALSE(path_is_under_dir(at("dx/f"), at("d")));
    // The relative path must be made absolute and its ".." resolved before the two are compared.
    EXPECT_TRUE(path_is_under_dir("d/../d/f", at("d")));
    fs::create_symlink(at("d/f"), at("link"));
    // The link is followed, so two different names for one file count as the same.
    EXPECT_TRUE(host_paths_same_file(at("link"), at("d/f")));
    EXPECT_FALSE(host_paths_same_file(at("d"), at("d/f")));
    EXPECT_TRUE(mkdir_p(at("m/n/o")));
    // A folder that already exists is a success, so the call can be repeated.
    EXPECT_TRUE(mkdir_p(at("m/n/o")));
    // d/f is a regular file, so no folder can be made below it.
    EXPECT_FALSE(mkdir_p(at("d/f/sub")));
}
