// The real program on a system without SDL: in a private user and mount namespace of the child
// alone, an empty file is bound over the SDL library, so the loader refuses it as it refuses a
// missing or broken install. A headless run needs none of it; a window asks for it and says why
// it cannot open. Skipped where the system gives no user namespaces.
#include "tests/frontend/child_output.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kNoNamespace = 126; // the child could not hide the library

// The file the loader maps for SDL, found by loading it here.
std::string sdl_library_file() {
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    void* symbol = handle ? dlsym(handle, "SDL_GetVersion") : nullptr;
    Dl_info info{};
    if (!symbol || !dladdr(symbol, &info) || !info.dli_fname) return "";
    std::error_code ec;
    const fs::path file = fs::canonical(info.dli_fname, ec);
    return ec ? "" : file.string();
}

bool write_proc(const char* file, const std::string& text) {
    const int fd = open(file, O_WRONLY);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

// In the child: the library replaced by `empty` for this process and what it starts.
bool hide_library(const std::string& library, const fs::path& empty) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    write_proc("/proc/self/setgroups", "deny");
    if (!write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
        return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount(empty.c_str(), library.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

struct ProgramOutcome {
    int status = -1;
    std::string out, err;
};

class ProgramWithoutSdl : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        exe_ = private_program_copy(dir());
        fs::create_directories(dir() / "work");
        write_file("empty", "");
        library_ = sdl_library_file();
        ASSERT_FALSE(library_.empty()) << "SDL is not installed where the loader finds it";
    }

    ProgramOutcome run(const std::vector<std::string>& args, bool hidden) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (!child_redirect(dir() / "work", dir() / "stdout.txt", dir() / "stderr.txt"))
                _exit(127);
            for (const char* name :
                 {"DISPLAY", "WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER", "PSX_EXIT_HALT"})
                unsetenv(name);
            if (hidden && !hide_library(library_, dir() / "empty")) _exit(kNoNamespace);
            std::vector<std::string> argv{exe_.string()};
            argv.insert(argv.end(), args.begin(), args.end());
            exec_program(argv);
        }
        ProgramOutcome r;
        bool timed_out = false;
        r.status = wait_for_exit(pid, std::chrono::minutes(3), &timed_out);
        EXPECT_FALSE(timed_out);
        r.out = read_file_bytes(dir() / "stdout.txt");
        r.err = read_file_bytes(dir() / "stderr.txt");
        return r;
    }

    fs::path exe_;
    std::string library_;
};

std::string final_line(const std::string& out) {
    const size_t at = out.find("corvane runtime: final ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

TEST_F(ProgramWithoutSdl, HeadlessRunsTheDemoAndAWindowSaysWhyItCannotOpen) {
    const std::vector<std::string> headless{"--headless", "--memcard-dir", "cards"};
    const ProgramOutcome with_sdl = run(headless, false);
    ASSERT_EQ(with_sdl.status, 0) << with_sdl.err;
    ASSERT_NE(final_line(with_sdl.out), "") << with_sdl.out;

    const ProgramOutcome without = run(headless, true);
    if (without.status == kNoNamespace) GTEST_SKIP() << "no user and mount namespaces here";
    EXPECT_EQ(without.status, 0) << without.err;
    EXPECT_EQ(final_line(without.out), final_line(with_sdl.out));
    EXPECT_EQ(without.err.find("SDL"), std::string::npos) << without.err;

    // A window is what needs SDL: the run stops and names the library and the loader's reason.
    const ProgramOutcome window = run({"--no-launcher", "--memcard-dir", "cards"}, true);
    EXPECT_NE(window.status, 0) << window.out;
    EXPECT_NE(window.err.find("corvane: cannot open a window: SDL could not be loaded ("),
              std::string::npos)
        << window.err;
    EXPECT_NE(window.err.find("libSDL2-2.0.so.0"), std::string::npos) << window.err;
}

} // namespace
