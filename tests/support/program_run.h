#pragma once
// The real program run to its end as a player starts it: in a working folder of the test's,
// without the start-up switches of the caller's environment, its output kept.
#include <filesystem>
#include <string>
#include <vector>

struct ChildRun {
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out, err;
};

// Runs argv (argv[0] the program's path) in `cwd` with DISPLAY, WAYLAND_DISPLAY and the PSX_
// start-up switches unset, then `env` ("NAME=value") added; standard output and error go to
// stdout.txt and stderr.txt in `output_dir`.
ChildRun run_child_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                           const std::filesystem::path& output_dir,
                           const std::vector<std::string>& env = {});
