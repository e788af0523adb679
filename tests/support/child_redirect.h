#pragma once
// A program run in a forked child: in the child, its working folder, where its standard output
// and error go and the program itself; in the parent, waiting for it to end.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// False when the folder or either file cannot be set.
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

// Replaces the child with the program args[0] names, given `args`; the child ends with status 127
// when that fails.
[[noreturn]] inline void exec_program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Waits for the child; one still running after `limit` is killed (SIGKILL, so it cannot
// ignore it) and `*timed_out` set. Returns the raw wait status, or -1 when it was killed.
inline int wait_status_within(pid_t pid, std::chrono::milliseconds limit, bool* timed_out) {
    *timed_out = false;
    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pid_t done = 0;
    while ((done = waitpid(pid, &wstatus, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
        *timed_out = true;
        return -1;
    }
    return done == pid ? wstatus : -1;
}

// Waits for the child; one still running after `limit` is killed and `*timed_out` set. Returns
// its exit status, or -1 when it did not exit normally.
inline int wait_for_exit(pid_t pid, std::chrono::milliseconds limit, bool* timed_out) {
    const int wstatus = wait_status_within(pid, limit, timed_out);
    return wstatus != -1 && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// The ceiling on a child program the test waits for: far beyond any run's length on a loaded
// machine, yet below CTest's own limit, so a hung child fails its test by name instead of
// stalling the whole run.
constexpr std::chrono::minutes kChildCeiling{5};

// wait_status_within with that ceiling; a child that had to be killed fails the calling test
// with a message naming `what`.
int wait_status_or_fail(pid_t pid, const char* what);
