// The boot file SYSTEM.CNF names, as the text image guard looks it up on a disc.
#include "frontend/text_image_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SystemCnf, BootFileNameWithoutDriveFoldersOrVersion) {
    const struct {
        std::string text, name;
    } cases[] = {
        {"BOOT = cdrom:\\SLUS_012.34;1\r\nTCB = 4\r\n", "SLUS_012.34"},
        {"BOOT = cdrom:\\\\\\SLUS_012.34;1\r\n", "SLUS_012.34"},
        {"BOOT = cdrom:SLUS_012.34;1\n", "SLUS_012.34"},
        {"BOOT=CDROM:/SLUS_012.34;1", "SLUS_012.34"},
        {"boot = CdRom:\\GAME\\MAIN.EXE;1", "MAIN.EXE"},
        {"BOOT = cdrom:\\PSX.EXE", "PSX.EXE"},
        {"BOOT = cdrom:\\A.EXE B.EXE", "A.EXE"},
        {std::string("BOOT = cdrom:\\NUL.EXE\0X", 23), "NUL.EXE"},
        {"BOOT = cdrom:\\" + std::string(80, 'L') + ";1", ""}, // longer than a boot path
        {"BOOT = host:\\PSX.EXE", ""},
        {"", ""},
        {"BOOT = cdrom:", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(boot_exe_name_from_system_cnf(c.text), c.name) << c.text;
}

} // namespace
