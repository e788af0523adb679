// The setup host's sidecars and the BIOS handed to source generation: where the files land,
// how a recorded choice is read back, and which retail image discovery adopts (the images are
// made by make_setup_fixtures.py, whose CRC-32 comes from zlib).
#include "setup_fixtures.h"
#include "setup_host_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class SetupHostSidecars : public SetupHostTest {
  protected:
    void SetUp() override {
        SetupHostTest::SetUp();
        lay_out();
    }
    void TearDown() override {
        fs::current_path(dir());
        SetupHostTest::TearDown();
    }

    // Project root t/p, product in t/prod, build folder t/build, working folder t/work: four
    // different places, so each write can be seen.
    void lay_out(bool product_known = true) {
        fs::current_path(dir());
        fs::remove_all(at("t"));
        for (const char* d : {"t/p", "t/prod", "t/build", "t/work"})
            fs::create_directories(at(d));
        const bool explicit_choice = g_wizard_bios_explicit;
        setup_host_reset_state();
        g_wizard_bios_explicit = explicit_choice;
        host_store(g_project_root, at("t/p"));
        if (product_known) {
            host_store(g_exe_path, at("t/prod/Product"));
            host_store(g_build_dir, at("t/build"));
        }
        fs::current_path(at("t/work"));
    }

    void copy_fixture(const char* name, const std::string& relative) {
        fs::create_directories(fs::path(at(relative)).parent_path());
        fs::copy_file(setup_fixture_dir() / "bios" / name, at(relative),
                      fs::copy_options::overwrite_existing);
    }

    // The content of a sidecar in each of the four places; "-" when absent.
    std::vector<std::string> contents(const char* name) {
        std::vector<std::string> out;
        for (const char* d : {"t/p", "t/work", "t/prod", "t/build"}) {
            const fs::path path = at(std::string(d) + "/" + name);
            out.push_back(fs::exists(path) ? read_file_bytes(path) : "-");
        }
        return out;
    }
};

using Four = std::vector<std::string>;

} // namespace

TEST_F(SetupHostSidecars, PersistWritesTheFourPlacesAndRemovesEmptyValues) {
    write_file("t/work/fw/chosen.bin", "bios");
    const std::string bios = at("t/work/fw/chosen.bin");

    host_persist_setup(nullptr, "games/disc.cue", "fw/chosen.bin");
    EXPECT_TRUE(g_wizard_bios_explicit);
    EXPECT_EQ(std::string(g_wizard_bios), bios);
    EXPECT_EQ(contents("bios.cfg"), Four(4, bios + "\n"));
    EXPECT_EQ(contents("disc.cfg"), Four(4, "games/disc.cue\n"));
    // The setup host writes no media sidecar of the launcher's own.
    EXPECT_EQ(contents("rom.cfg"), Four(4, "-"));

    // The built-in BIOS: every bios.cfg goes; an empty disc leaves disc.cfg alone.
    host_persist_setup(nullptr, "", "");
    EXPECT_EQ(g_wizard_bios[0], '\0');
    EXPECT_EQ(contents("bios.cfg"), Four(4, "-"));
    EXPECT_EQ(contents("disc.cfg"), Four(4, "games/disc.cue\n"));

    // A staged BIOS that does not exist falls back to the built-in one as well.
    host_persist_setup(nullptr, "fw/chosen.bin", "fw/chosen.bin");
    host_persist_setup(nullptr, "other.cue", "gone.bin");
    EXPECT_EQ(g_wizard_bios[0], '\0');
    EXPECT_EQ(contents("bios.cfg"), Four(4, "-"));
    EXPECT_EQ(contents("disc.cfg"), Four(4, "other.cue\n"));

    // Without a known product and build folder, only the root and the working folder.
    lay_out(false);
    g_wizard_bios_explicit = false;
    host_persist_setup(nullptr, "d.cue", nullptr);
    EXPECT_FALSE(g_wizard_bios_explicit);
    EXPECT_EQ(contents("disc.cfg"), (Four{"d.cue\n", "d.cue\n", "-", "-"}));
    EXPECT_EQ(contents("bios.cfg"), Four(4, "-"));
}

TEST_F(SetupHostSidecars, FirstLineIsReadWithTrailingBlanksStripped) {
    struct Case {
        const char* bytes;
        const char* value;
    };
    const Case cases[] = {
        {"C:\\bios\\scph.bin\r\n", "C:\\bios\\scph.bin"},
        {"/b/x.bin  \t \r\n", "/b/x.bin"},
        {"  inner space kept \n", "  inner space kept"},
        {"first\nsecond\n", "first"},
        {"no line end", "no line end"},
        {" \t\r\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        write_file("t/work/bios.cfg", c.bytes);
        EXPECT_EQ(read_sidecar_line("bios.cfg"), c.value) << c.bytes;
    }
    EXPECT_EQ(read_sidecar_line("missing.cfg"), "");
}

TEST_F(SetupHostSidecars, BiosForGenerationFollowsChoicesThenDiscovery) {
    struct File {
        const char* path;    // relative to the tree
        const char* fixture; // bios fixture to copy; null = a small plain file
    };
    struct Case {
        const char* what;
        const char* wizard; // staged path, relative to the tree
        bool explicit_choice;
        std::vector<std::pair<const char*, const char*>> sidecars; // folder, line
        std::vector<File> files;
        bool product_known;
        const char* expected; // relative to the tree; "" = built-in BIOS
    };
    const Case cases[] = {
        {"staged choice",
         "t/prod/own.bin",
         true,
         {},
         {{"t/prod/own.bin", nullptr}},
         true,
         "t/prod/own.bin"},
        {"root sidecar, path relative to the working folder",
         nullptr,
         false,
         {{"t/p", "fw/b.bin\r\n"}},
         {{"t/work/fw/b.bin", nullptr}, {"t/p/fw/b.bin", nullptr}},
         true,
         "t/work/fw/b.bin"},
        {"relative to the root next",
         nullptr,
         false,
         {{"t/p", "fw/b.bin  \n"}},
         {{"t/p/fw/b.bin", nullptr}, {"t/prod/fw/b.bin", nullptr}},
         true,
         "t/p/fw/b.bin"},
        {"relative to the product last",
         nullptr,
         false,
         {{"t/p", "fw/b.bin"}},
         {{"t/prod/fw/b.bin", nullptr}},
         true,
         "t/prod/fw/b.bin"},
        {"product sidecar before the working folder's",
         nullptr,
         false,
         {{"t/prod", "one.bin"}, {"t/work", "two.bin"}},
         {{"t/work/one.bin", nullptr}, {"t/work/two.bin", nullptr}},
         true,
         "t/work/one.bin"},
        {"explicit built-in choice stops discovery",
         nullptr,
         true,
         {},
         {{"t/p/bios/SCPH1001.BIN", "retail.bin"}},
         true,
         ""},
        {"stale sidecar stops discovery",
         nullptr,
         false,
         {{"t/p", "gone.bin"}},
         {{"t/p/bios/SCPH1001.BIN", "retail.bin"}},
         true,
         ""},
        {"retail image beside the root's parent",
         nullptr,
         false,
         {},
         {{"t/firmware/scph-1001.bin", "retail.bin"}},
         true,
         "t/firmware/scph-1001.bin"},
        {"root before product",
         nullptr,
         false,
         {},
         {{"t/prod/bios/SCPH1001.BIN", "retail.bin"}, {"t/p/system/scph1001.BIN", "retail.bin"}},
         true,
         "t/p/system/scph1001.BIN"},
        {"product folder searched too",
         nullptr,
         false,
         {},
         {{"t/prod/corvane-v4/bios/SCPH1001.bin", "retail.bin"}},
         true,
         "t/prod/corvane-v4/bios/SCPH1001.bin"},
        {"subfolder order: bios before the folder itself",
         nullptr,
         false,
         {},
         {{"t/p/SCPH1001.BIN", "retail.bin"}, {"t/p/bios/scph1001.BIN", "retail.bin"}},
         true,
         "t/p/bios/scph1001.BIN"},
        {"name order within a folder",
         nullptr,
         false,
         {},
         {{"t/p/bios/SCPH-1001.BIN", "retail.bin"}, {"t/p/bios/scph1001.bin", "retail.bin"}},
         true,
         "t/p/bios/scph1001.bin"},
        {"wrong CRC-32 is not adopted",
         nullptr,
         false,
         {},
         {{"t/p/bios/SCPH1001.BIN", "wrong_crc.bin"}},
         true,
         ""},
        {"wrong CRC-32 is passed over for a right one",
         nullptr,
         false,
         {},
         {{"t/p/bios/SCPH1001.BIN", "wrong_crc.bin"}, {"t/p/firmware/SCPH1001.BIN", "retail.bin"}},
         true,
         "t/p/firmware/SCPH1001.BIN"},
        {"other names are not looked at",
         nullptr,
         false,
         {},
         {{"t/p/bios/scph1001.rom", "retail.bin"}},
         true,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_wizard_bios_explicit = c.explicit_choice;
        lay_out(c.product_known);
        for (const File& f : c.files) {
            if (f.fixture)
                copy_fixture(f.fixture, f.path);
            else
                write_file(f.path, "small");
        }
        for (const auto& [folder, line] : c.sidecars)
            write_file(std::string(folder) + "/bios.cfg", line);
        if (c.wizard) host_store(g_wizard_bios, at(c.wizard));
        const Four before = contents("bios.cfg");

        char out[1100];
        testing::internal::CaptureStderr();
        const bool found = resolve_bios_arg(out, sizeof out);
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string expected = c.expected[0] ? at(c.expected) : "";
        EXPECT_EQ(found, !expected.empty());
        EXPECT_EQ(std::string(out), expected);
        const bool discovered = c.sidecars.empty() && !c.wizard && !expected.empty();
        if (discovered) {
            EXPECT_EQ(std::string(g_wizard_bios), expected);
            EXPECT_EQ(contents("bios.cfg"),
                      (Four{expected + "\n", expected + "\n", expected + "\n", "-"}));
            EXPECT_EQ(log, "corvane-codegen: setup adopted retail BIOS " + expected + "\n");
        } else {
            EXPECT_EQ(contents("bios.cfg"), before);
            EXPECT_EQ(log, "");
        }
    }
}

TEST_F(SetupHostSidecars, DiscoverySearchesTheBaseAndFiveAncestors) {
    // Root five levels below the image's folder is in reach; six is not.
    for (int depth : {5, 6}) {
        SCOPED_TRACE(depth);
        fs::current_path(dir());
        fs::remove_all(at("deep"));
        std::string root = "deep";
        for (int i = 0; i < depth; ++i)
            root += "/d";
        fs::create_directories(at(root));
        copy_fixture("retail.bin", "deep/bios/SCPH1001.BIN");
        setup_host_reset_state();
        host_store(g_project_root, at(root));
        fs::current_path(at(root));
        char out[1100];
        testing::internal::CaptureStderr();
        EXPECT_EQ(resolve_bios_arg(out, sizeof out), depth == 5);
        testing::internal::GetCapturedStderr();
    }
    // A correct image with one byte more is not the dump.
    fs::current_path(dir());
    setup_host_reset_state();
    fs::create_directories(at("big/p/bios"));
    std::string bytes = read_file_bytes(setup_fixture_dir() / "bios/retail.bin");
    write_file("big/p/bios/SCPH1001.BIN", bytes + "x");
    host_store(g_project_root, at("big/p"));
    char out[1100];
    EXPECT_FALSE(resolve_bios_arg(out, sizeof out));
}
