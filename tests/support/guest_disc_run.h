#pragma once
// The real program booting a guest program from a disc through its bundled BIOS, headless, as a
// homebrew tester runs it; what the program leaves in RAM comes back through its exit trace.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct GuestDiscRun {
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out, err;
    std::string exit_trace; // the JSON text, empty when none was written
};

// Makes an ISO image in `folder` whose SYSTEM.CNF boots `exe` (a PS-X EXE), then runs `program`
// (a private copy beside the bundled BIOS) on it with the caller's start-up switches removed:
// headless on the software renderer, or with `opengl` in a window on the caller's DISPLAY.
// `launcher` words come before the program's path on its command line (a tracer that starts
// it). Everything it writes stays under `folder`.
GuestDiscRun run_guest_disc(const std::filesystem::path& program,
                            const std::filesystem::path& folder, const std::filesystem::path& exe,
                            bool opengl = false, const std::vector<std::string>& launcher = {});

// The word the exit trace shows at `address` (the window around the final stack pointer), or -1
// when the window does not hold it.
int64_t exit_trace_word(const std::string& trace, uint32_t address);
