#pragma once
// Starting the real program from a test.
#include "tests/support/child_redirect.h"

#include <chrono>
#include <filesystem>
#include <thread>

// A private copy of the program in <dir>/bin with the BIOS it ships beside it, so the files it
// keeps beside itself are the test's own; returns the copy's path.
inline std::filesystem::path private_program_copy(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "bin/bios");
    const fs::path exe = dir / "bin/corvane";
    std::error_code ec;
    fs::create_hard_link(CORVANE_PROGRAM, exe, ec);
    if (ec) fs::copy_file(CORVANE_PROGRAM, exe);
    fs::copy_file(fs::path(CORVANE_GUEST_DIR) / "testbios.bin", dir / "bin/bios/corvane_bios.bin");
    return exe;
}

// Polls `done` every 50 ms for up to `seconds`; its last answer.
template <typename F> bool wait_for(F done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}
