#pragma once
// The one way this program starts other programs: an argument vector handed to the kernel as
// it is (no shell, no quoting), the program found by an in-process search of PATH when it is
// a bare name, descriptors other than the standard three closed in the child.
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// The first regular, executable file named `name` in the folders of PATH; empty when none.
// Empty PATH entries are skipped rather than read as the current folder, so a program planted
// in whatever folder we run from is never picked up by name. A name holding "/" is returned as
// it is when it names such a file.
std::string find_in_path(const std::string& name);

struct SpawnOptions {
    std::string cwd;                // working folder of the child; empty = ours
    bool own_process_group = false; // the child leads a new group, so a kill reaches its children
    int stdout_fd = -1;             // descriptor for the child's standard output; -1 = ours
    int stderr_fd = -1;             // the same for standard error
    int stdin_fd = -1;              // descriptor for the child's standard input; -1 = ours
    // "NAME=value" entries the child gets over (or beside) the inherited environment; ours is
    // never changed for them.
    std::vector<std::string> env_overrides;
};

// Starts argv[0] with argv. Returns the child's id, or -1 with `error` (errno style) set when
// it could not be started (an empty vector, a bare name not on PATH, a failed spawn).
pid_t spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options,
                    int* error = nullptr);

struct RunResult {
    bool started = false;
    bool timed_out = false; // the deadline passed and the child's process group was killed
    int exit_code = -1;     // the exit status; -1 when killed by a signal or not started
    std::string first_line; // with capture: the first line printed, carriage returns dropped
};

struct RunOptions {
    std::string cwd;
    int deadline_ms = -1; // -1 waits without a limit
    bool capture_first_line = false;
    bool quiet = false;     // output not captured goes nowhere rather than to ours
    size_t max_line = 1099; // characters of the first line kept
};

// Runs argv to its end, or until the deadline, when the child and everything it started are
// killed and reaped. With capture, standard output goes to a pipe and reading it is bounded by
// the same deadline, so a child that never prints cannot hold the caller.
RunResult run_process(const std::vector<std::string>& argv, const RunOptions& options);

} // namespace platform
