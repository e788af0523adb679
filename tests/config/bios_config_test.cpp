#include "config/bios_config.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace CorvaneV4;
namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "[program]\nname = \"OpenBIOS\"\nrom = \"bios/scph1001.bin\"\n"
                                 "load_address = \"0xBFC00000\"\ntext_size = \"80000\"\n";
constexpr const char* kRecompiler = "[recompiler]\nseeds = \"seeds/bios.txt\"\n";

class BiosConfigTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        write_file("proj/.gitignore", "");
    }
    BiosConfig load(const std::string& text) {
        write_file("proj/profiles/bios.toml", text);
        return load_bios_config("proj/profiles/bios.toml");
    }
    // The message of the load's failure, or "" when it loaded.
    std::string error_of(const std::string& text) {
        try {
            load(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    std::string profile_path() const { return fs::absolute("proj/profiles/bios.toml").string(); }
};

TEST_F(BiosConfigTest, MinimalProfileTakesEveryDefault) {
    const BiosConfig c = load(std::string(kProgram) + kRecompiler);
    const fs::path root = fs::absolute("proj");
    EXPECT_EQ(c.config_path, fs::absolute("proj/profiles/bios.toml"));
    EXPECT_EQ(c.project_root, root);
    EXPECT_EQ(c.name, "OpenBIOS");
    EXPECT_EQ(c.id, "");
    EXPECT_EQ(c.rom_path, root / "bios/scph1001.bin");
    EXPECT_EQ(c.load_address, 0xBFC00000u);
    EXPECT_EQ(c.entry_pc, 0xBFC00000u);
    EXPECT_EQ(c.text_size, 0x80000u);
    EXPECT_EQ(c.seeds_path, root / "seeds/bios.txt");
    EXPECT_EQ(c.out_dir, root / "generated");
    EXPECT_TRUE(c.strict);
    EXPECT_EQ(c.out_stem, "scph1001");
    EXPECT_FALSE(c.redistributable);
    EXPECT_TRUE(c.bios_vectors.empty() && c.bios_aliases.empty() && c.address_copies.empty());
    EXPECT_EQ(c.shell_entry_phys, 0u);
}

TEST_F(BiosConfigTest, DefaultStemSplitsBackslashPathsAsTheProjectFileDoes) {
    const BiosConfig c = load("[program]\nname = \"OpenBIOS\"\nrom = \"bios\\\\SCPH7001.BIN\"\n"
                              "load_address = \"0xBFC00000\"\ntext_size = \"80000\"\n" +
                              std::string(kRecompiler));
    EXPECT_EQ(c.out_stem, "SCPH7001");
}

TEST_F(BiosConfigTest, FullProfile) {
    write_file("proj/bios/SCPH1001.ROM", "x"); // a near miss of the name in the profile
    const BiosConfig c = load(
        "[program]\nname = \"n\"\nid = \"openbios\"\nexe = \"bios/scph1001.bin\"\n"
        "load_address = \"BFC00000\"\nentry_pc = \"0xBFC00180\"\ntext_size = \"0x1000\"\n"
        "[program.image]\nsha256 = \"ABCDEF\"\nredistributable = true\n"
        "[game]\nname = \"ignored\"\n"
        "[recompiler]\nseeds = \"s.txt\"\nout_dir = \"/abs/out\"\nstrict = false\n"
        "out_stem = \"bios_gen\"\n"
        "[[recompiler.bios_vectors]]\nram_addr = \"A0\"\nindex_reg = 9\n"
        "table_rom_addr = \"BFC10000\"\ntable_count = 191\n"
        "[[recompiler.bios_vectors]]\nram_addr = \"B0\"\nindex_reg = 4294967305\n"
        "table_rom_addr = \"0\"\ntable_count = 1\ntable_ram_addr = \"0x200\"\n"
        "[[recompiler.bios_aliases]]\nram_addr = \"C0\"\ntarget_key = \"BFC00C0\"\n"
        "[recompiler.address_model]\nnormalize_mask = \"0x1FFFFFFF\"\n"
        "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"BFC10000\"\n"
        "rom_hi = \"BFC00000\"\nram_lo = \"500\"\nruntime_base = \"0\"\ndispatch_key = \"ram\"\n"
        "kernel_bless = true\n"
        "[[recompiler.address_model.copy]]\nname = \"b\"\nrom_lo = \"1\"\nrom_hi = \"2\"\n"
        "ram_lo = \"3\"\nruntime_base = \"4\"\ndispatch_key = \"rom\"\n"
        "[[recompiler.install_slots]]\nram_addr = \"0x80\"\n"
        "[[recompiler.install_slots]]\nram_addr = \"0x90\"\n"
        "[recompiler.runtime_exports]\nshell_entry_phys = \"1FC0F000\"\n");
    EXPECT_EQ(c.name, "n");
    EXPECT_EQ(c.id, "openbios");
    EXPECT_EQ(c.rom_path, fs::absolute("proj/bios/SCPH1001.ROM"));
    EXPECT_EQ(c.entry_pc, 0xBFC00180u);
    EXPECT_EQ(c.sha256, "ABCDEF");
    EXPECT_TRUE(c.redistributable);
    EXPECT_EQ(c.out_dir, fs::path("/abs/out"));
    EXPECT_FALSE(c.strict);
    EXPECT_EQ(c.out_stem, "bios_gen");
    ASSERT_EQ(c.bios_vectors.size(), 2u);
    EXPECT_EQ(c.bios_vectors[0].table_count, 191u);
    EXPECT_EQ(c.bios_vectors[0].table_ram_addr, 0u);
    EXPECT_EQ(c.bios_vectors[1].index_reg, 9u);
    EXPECT_EQ(c.bios_vectors[1].table_ram_addr, 0x200u);
    ASSERT_EQ(c.bios_aliases.size(), 1u);
    EXPECT_EQ(c.bios_aliases[0].target_key, 0xBFC00C0u);
    ASSERT_EQ(c.address_copies.size(), 2u);
    EXPECT_TRUE(c.address_copies[0].dispatch_key);
    EXPECT_TRUE(c.address_copies[0].kernel_bless);
    EXPECT_EQ(c.address_copies[0].rom_lo, 0xBFC10000u);
    EXPECT_FALSE(c.address_copies[1].dispatch_key);
    EXPECT_FALSE(c.address_copies[1].kernel_bless);
    EXPECT_EQ(c.install_slots, (std::vector<uint32_t>{0x80, 0x90}));
    EXPECT_EQ(c.shell_entry_phys, 0x1FC0F000u);
    EXPECT_EQ(c.deliver_event_ret, 0u);
}

TEST_F(BiosConfigTest, GameTableServesWhenThereIsNoProgramTable) {
    std::string text = std::string(kProgram) + kRecompiler;
    text.replace(text.find("[program]"), 9, "[game]");
    const BiosConfig c = load(text);
    EXPECT_EQ(c.name, "OpenBIOS");
}

TEST_F(BiosConfigTest, RejectionsNameTheProfile) {
    const std::string p = profile_path();
    const std::string ok = std::string(kProgram) + kRecompiler;
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {ok + "[runtime]\nfast_boot = true\n",
         p + ": a BIOS profile has no [runtime] block \xE2\x80\x94 it describes an image, not a "
             "preference. Runtime options belong in game.toml / settings.toml. (The "
             "BIOS-dependent HLE gating is expressed by [recompiler.runtime_exports]: "
             "shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
             "kernel-call HLE tier.)"},
        {kRecompiler, p + ": missing [program] (or [game]) block"},
        {"[program]\nname = \"x\"\n" + std::string(kRecompiler),
         p + ": [program] missing 'rom' or 'exe' field"},
        {kProgram, p + ": missing [recompiler] block"},
        {std::string(kProgram) + "[recompiler]\nout_dir = \"x\"\n",
         p + ": [recompiler] missing 'seeds' field"},
        {ok + "[recompiler.address_model]\nnormalize_mask = \"0xFFFFFFFF\"\n",
         p + ": address_model.normalize_mask must be 0x1FFFFFFF"},
        {ok + "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"0\"\nrom_hi = \"0\"\n"
              "ram_lo = \"0\"\nruntime_base = \"0\"\ndispatch_key = \"RAM\"\n",
         p + ": address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
        {ok + "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"0\"\nrom_hi = \"0\"\n"
              "ram_lo = \"0\"\nruntime_base = \"0\"\ndispatch_key = \"ram \"\n",
         p + ": address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'ram '"},
        {std::string(kProgram) + "entry_pc = \"xyz\"\n" + kRecompiler,
         "config field 'program.entry_pc': expected hex string, got 'xyz'"},
        {"[program]\nname = \"n\"\nrom = \"r\"\nload_address = \"0\"\n"
         "text_size = \"-\"\n" +
             std::string(kRecompiler),
         "config field 'program.text_size': expected hex string"},
        {ok + "[[recompiler.install_slots]]\nram_addr = \"g\"\n",
         "config field 'install_slots.ram_addr'"},
        {"[program]\nname = \"n\"\nrom = \"r\"\nload_address = \"0\"\ntext_size = \"1\"\n"
         "[recompiler]\nseeds = \"s\"\n[recompiler.runtime_exports]\n"
         "deliver_event_ret = \"q\"\n",
         "config field 'runtime_exports.deliver_event_ret'"},
    };
    for (const Case& c : cases) {
        const std::string error = error_of(c.text);
        EXPECT_EQ(error.substr(0, c.message.size()), c.message) << c.text;
    }
}

TEST_F(BiosConfigTest, LibraryErrorsPassThrough) {
    const std::string ok = std::string(kProgram) + kRecompiler;
    // A single table where an array of tables belongs, a wrong type and a missing key.
    EXPECT_NE(error_of(ok + "[recompiler.bios_vectors]\nram_addr = \"0\"\n"), "");
    EXPECT_NE(error_of(std::string(kProgram) + "[recompiler]\nseeds = \"s\"\nstrict = \"no\"\n"),
              "");
    EXPECT_NE(error_of(ok + "[[recompiler.bios_aliases]]\nram_addr = \"0\"\n"), "");
    EXPECT_NE(error_of("[program]\nrom = \"r\"\nload_address = \"0\"\ntext_size = \"1\"\n" +
                       std::string(kRecompiler)),
              "");
}

TEST_F(BiosConfigTest, MissingFileAndSyntaxError) {
    try {
        load_bios_config("nowhere.toml");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "config file not found: " + fs::absolute("nowhere.toml").string());
    }
    const std::string error = error_of("[program\n");
    EXPECT_EQ(error.rfind("TOML syntax error in " + profile_path() + ": ", 0), 0u) << error;
}

} // namespace
