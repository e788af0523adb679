#pragma once
// Starting the real program from a test.

// In a forked child about to run the program: its working folder and where its standard output
// and error go. False when any of them cannot be set.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

inline bool child_redirect(const std::filesystem::path& cwd, const std::filesystem::path& out_file,
                           const std::filesystem::path& err_file) {
    if (chdir(cwd.c_str()) != 0) return false;
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) return false;
    dup2(out, 1);
    dup2(err, 2);
    return true;
}

// A private copy of the program in <dir>/bin with the BIOS it ships beside it, so the files it
// keeps beside itself are the test's own; returns the copy's path.
inline std::filesystem::path private_program_copy(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "bin/bios");
    const fs::path exe = dir / "bin/corvane";
    std::error_code ec;
    fs::create_hard_link(CORVANE_PROGRAM, exe, ec);
    if (ec) fs::copy_file(CORVANE_PROGRAM, exe);
    fs::copy_file(fs::path(CORVANE_GUEST_DIR) / "testbios.bin", dir / "bin/bios/openbios.bin");
    return exe;
}
