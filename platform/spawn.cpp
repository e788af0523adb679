#include "platform/spawn.h"

#include "platform/process_env.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

using Clock = std::chrono::steady_clock;

int ms_left(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : int(left.count());
}

// Collects the child's status; false when it is still running.
bool reap(pid_t pid, int* status, bool block) {
    for (;;) {
        const pid_t r = ::waitpid(pid, status, block ? 0 : WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            *status = -1; // already gone or not ours: nothing left to wait for
            return true;
        }
        return false;
    }
}

// Waits for the child until the deadline (none when `limited` is false).
bool wait_until(pid_t pid, int* status, bool limited, Clock::time_point deadline) {
    if (!limited) return reap(pid, status, true);
    for (;;) {
        if (reap(pid, status, false)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Reads standard output until the first line feed, the end, or the deadline; true when the
// deadline ended it.
bool read_first_line(int fd, bool limited, Clock::time_point deadline, size_t max_line,
                     std::string* line) {
    char chunk[512];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, limited ? ms_left(deadline) : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return true;
        if (ready < 0) return false;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == '\n') return false;
            if (chunk[i] == '\r') continue;
            if (line->size() < max_line) line->push_back(chunk[i]);
        }
    }
}

} // namespace

std::string find_in_path(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string();
    const std::optional<std::string> path = env_get("PATH");
    const std::string list = path ? *path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir.back() == '/' ? dir + name : dir + "/" + name;
            if (is_executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

pid_t spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options, int* error) {
    int dummy = 0;
    int& err = error != nullptr ? *error : dummy;
    if (argv.empty() || argv[0].empty()) {
        err = EINVAL;
        return -1;
    }
    const std::string program = find_in_path(argv[0]);
    if (program.empty()) {
        err = ENOENT;
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (options.stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, 1);
    if (options.stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stderr_fd, 2);
    if (options.stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdin_fd, 0);
    // Only the standard three reach the child, whatever we forgot to mark close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    if (options.own_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);

    // The child's environment is handed over here, with changes other threads asked for that
    // the main thread has not written into ours yet.
    std::vector<std::string> env_text = child_environment();
    for (const std::string& entry : options.env_overrides) {
        const std::string key = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (std::string& e : env_text)
            if (e.compare(0, key.size(), key) == 0) {
                e = entry;
                replaced = true;
            }
        if (!replaced) env_text.push_back(entry);
    }
    std::vector<char*> env;
    for (const std::string& entry : env_text)
        env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        err = rc;
        return -1;
    }
    return pid;
}

RunResult run_process(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    const bool limited = options.deadline_ms >= 0;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(limited ? options.deadline_ms : 0);
    int pipe_fds[2] = {-1, -1};
    if (options.capture_first_line && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;

    const int null_fd = options.quiet ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    SpawnOptions spawn;
    spawn.cwd = options.cwd;
    spawn.own_process_group = limited;
    spawn.stdout_fd = pipe_fds[1] >= 0 ? pipe_fds[1] : null_fd;
    spawn.stderr_fd = null_fd;
    const pid_t pid = spawn_process(argv, spawn);
    if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
    if (null_fd >= 0) ::close(null_fd);
    if (pid < 0) {
        if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
        return result;
    }
    result.started = true;
    bool expired = false;
    if (pipe_fds[0] >= 0) {
        expired =
            read_first_line(pipe_fds[0], limited, deadline, options.max_line, &result.first_line);
        ::close(pipe_fds[0]);
    }
    int status = 0;
    if (!expired && wait_until(pid, &status, limited, deadline)) {
        if (status != -1 && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
        return result;
    }
    // Past the deadline: end the child and whatever it started (the unreaped child keeps the
    // group's id from being reused meanwhile), then collect it.
    ::kill(-pid, SIGKILL);
    reap(pid, &status, true);
    result.timed_out = true;
    return result;
}

} // namespace platform
