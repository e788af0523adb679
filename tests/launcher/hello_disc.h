#pragma once
// A disc image of the hello guest program, made by genisoimage in a test's folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// <dir>/disc.iso, booting HELLO.EXE; its files are staged in <dir>/root.
inline std::filesystem::path make_hello_disc(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "root");
    std::ofstream(dir / "root/SYSTEM.CNF", std::ios::binary) << "BOOT = cdrom:\\HELLO.EXE;1\r\n";
    fs::copy_file(fs::path(CORVANE_GUEST_DIR) / "hello.exe", dir / "root/HELLO.EXE",
                  fs::copy_options::overwrite_existing);
    const fs::path iso = dir / "disc.iso";
    const std::string cmd =
        "genisoimage -quiet -o " + iso.string() + " -V HELLO " + (dir / "root").string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return iso;
}
