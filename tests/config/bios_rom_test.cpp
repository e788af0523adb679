#include "config/bios_rom.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace CorvaneV4;

namespace {

using BiosRomTest = TempDirTest;

TEST(BiosModelToken, StemAfterTheLastDashUpperCased) {
    EXPECT_EQ(bios_model_token("scph1001.bin"), "SCPH1001");
    EXPECT_EQ(bios_model_token("dir/SCPH-1001.BIN"), "1001");
    EXPECT_EQ(bios_model_token("a-b-scph7502.rom"), "SCPH7502");
    EXPECT_EQ(bios_model_token("bios.v2.bin"), "BIOS.V2");
    EXPECT_EQ(bios_model_token("trailing-.bin"), "");
}

TEST(BiosNameMatches, NeedsATokenAndABiosExtension) {
    EXPECT_TRUE(bios_name_matches("x/scph1001.BIN", "SCPH1001"));
    EXPECT_TRUE(bios_name_matches("x/scph1001.Rom", "SCPH1001"));
    EXPECT_FALSE(bios_name_matches("x/scph1001.img", "SCPH1001"));
    EXPECT_FALSE(bios_name_matches("x/scph1001", "SCPH1001"));
    EXPECT_FALSE(bios_name_matches("x/scph1001.bin", "SCPH100"));
    EXPECT_FALSE(bios_name_matches("x/-.bin", ""));
    // "SCPH-1001" and "1001" name the same model; "SCPH1001" does not.
    EXPECT_TRUE(bios_name_matches("scph-1001.bin", bios_model_token("SCPH-1001.BIN")));
    EXPECT_FALSE(bios_name_matches("scph1001.bin", bios_model_token("SCPH-1001.BIN")));
}

TEST_F(BiosRomTest, ExistingFileIsKept) {
    write_file("bios/SCPH1001.BIN", "x");
    EXPECT_EQ(resolve_bios_rom("bios/SCPH1001.BIN"), "bios/SCPH1001.BIN");
    EXPECT_EQ(resolve_bios_rom(""), "");
}

TEST_F(BiosRomTest, NearMissFindsTheSameModelBesideItThenInBios) {
    write_file("roms/bios/scph1001.bin", "x");
    EXPECT_EQ(resolve_bios_rom("roms/SCPH1001.BIN"), "roms/bios/scph1001.bin");
    write_file("roms/scph1001.rom", "x");
    EXPECT_EQ(resolve_bios_rom("roms/SCPH1001.BIN"), "roms/scph1001.rom");
}

TEST_F(BiosRomTest, OnlyRegularFilesOfTheModelCount) {
    std::filesystem::create_directories("r/scph5501.bin"); // a folder, not a file
    write_file("r/scph5501.txt", "x");                     // wrong extension
    write_file("r/target.bin", "x");
    std::filesystem::create_symlink("target.bin", "r/bios_link-SCPH5501.bin");
    std::filesystem::create_symlink("missing.bin", "r/dangling-SCPH5501.bin");
    const auto found = resolve_bios_rom("r/SCPH5501.BIN");
    EXPECT_EQ(found, "r/bios_link-SCPH5501.bin");
    EXPECT_EQ(resolve_bios_rom("r/SCPH9999.BIN"), "r/SCPH9999.BIN");
    EXPECT_EQ(resolve_bios_rom("nowhere/SCPH5501.BIN"), "nowhere/SCPH5501.BIN");
}

} // namespace
