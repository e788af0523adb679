// Start-up against the disc's size: the program boots the smallest guest program from a disc
// through the bundled BIOS, headless, once from a small ISO image and once from the same image
// made 700 MiB long (a sparse file: its tail is a hole, so it costs no disk). Reported per run:
// the process's CPU seconds ("cpu_s", user and system) and its minor page faults. A start whose
// cost grows with the image shows as the large image's figures above the small one's.
// The windowed start-up is measured beside the headless one on the small image, in a window of a
// virtual display (Xvfb, Mesa's software GL) the bench starts when none is given: once with the
// software rasterizer (SDL's 2-D renderer presents) and once with OpenGL; "extra_cpu_s" is what
// the window adds to the headless start in the same run.
// CORVANE_BENCH_PROGRAM_BEFORE names another build of the program to run beside this one, for a
// before-and-after comparison in the same run ("before_" counters).
#include "tests/support/virtual_display.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uintmax_t kLargeBytes = uintmax_t(700) * 1024 * 1024; // a whole number of sectors

struct Use {
    bool ok = false;
    double cpu_s = 0;
    long faults = 0;
};

// The folder with the program (hard-linked), its BIOS beside it and the two images; made once.
const fs::path& bench_folder() {
    static const fs::path dir = [] {
        const fs::path d =
            fs::temp_directory_path() / ("corvane-startup-" + std::to_string(getpid()));
        fs::create_directories(d / "root");
        fs::copy_file(CORVANE_BENCH_GUEST_DIR "/bench_startup_hello.exe", d / "root/GAME.EXE",
                      fs::copy_options::overwrite_existing);
        if (std::FILE* f = std::fopen((d / "root/SYSTEM.CNF").c_str(), "wb")) {
            std::fputs("BOOT = cdrom:\\GAME.EXE;1\r\n", f);
            std::fclose(f);
        }
        const std::string make = "genisoimage -quiet -o '" + (d / "small.iso").string() +
                                 "' -V GAME '" + (d / "root").string() + "'";
        if (std::system(make.c_str()) != 0) return fs::path();
        fs::copy_file(d / "small.iso", d / "large.iso", fs::copy_options::overwrite_existing);
        fs::resize_file(d / "large.iso", kLargeBytes);
        return d;
    }();
    return dir;
}

// `program` copied into its own folder with the BIOS beside it, as a player installs it.
fs::path installed(const std::string& program, const std::string& name) {
    const fs::path bin = bench_folder() / name;
    fs::create_directories(bin / "bios");
    fs::copy_file(CORVANE_BENCH_GUEST_DIR "/testbios.bin", bin / "bios/corvane_bios.bin",
                  fs::copy_options::overwrite_existing);
    std::error_code ec;
    fs::remove(bin / "corvane", ec);
    fs::create_hard_link(program, bin / "corvane", ec);
    if (ec) fs::copy_file(program, bin / "corvane", fs::copy_options::overwrite_existing);
    return bin / "corvane";
}

// How the program is started: headless, or windowed with the software rasterizer or OpenGL.
enum class Mode { headless, window_software, window_opengl };

// The display the windowed runs share: the one given, or a virtual one started once; empty when
// none can be had.
const std::string& window_display() {
    static std::unique_ptr<VirtualDisplay> server;
    static const std::string name = []() -> std::string {
        if (const char* given = std::getenv("DISPLAY"); given && *given) return given;
        server = std::make_unique<VirtualDisplay>();
        std::string why;
        if (!server->start(&why, "1280x1024x24")) return "";
        return server->name();
    }();
    return name;
}

Use run(const fs::path& exe, const fs::path& disc, Mode mode = Mode::headless) {
    const fs::path work = bench_folder() / "work", cards = bench_folder() / "cards";
    fs::create_directories(work);
    const std::string display = mode == Mode::headless ? "" : window_display();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(work.c_str()) != 0) _exit(127);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER"})
            unsetenv(name);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        if (mode == Mode::headless) {
            execl(exe.c_str(), exe.c_str(), "--headless", "--renderer", "software", "--disc",
                  disc.c_str(), "--memcard-dir", cards.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        execl(exe.c_str(), exe.c_str(), "--no-launcher", "--renderer",
              mode == Mode::window_opengl ? "opengl" : "software", "--disc", disc.c_str(),
              "--memcard-dir", cards.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Use u;
    int status = 0;
    struct rusage use {};
    u.ok = pid > 0 && wait4(pid, &status, 0, &use) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
    u.cpu_s = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
              double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    u.faults = use.ru_minflt;
    return u;
}

void BM_StartupByDiscSize(benchmark::State& state) {
    if (bench_folder().empty()) return state.SkipWithError("no image (genisoimage)");
    const fs::path disc = bench_folder() / (state.range(0) ? "large.iso" : "small.iso");
    std::vector<std::pair<std::string, fs::path>> programs = {
        {"", installed(CORVANE_BENCH_DIR "/corvane", "now")}};
    if (const char* before = std::getenv("CORVANE_BENCH_PROGRAM_BEFORE"); before && *before)
        programs.push_back({"before_", installed(before, "before")});
    std::vector<Use> sums(programs.size());
    for (auto _ : state)
        for (size_t i = 0; i < programs.size(); ++i) {
            const Use u = run(programs[i].second, disc);
            if (!u.ok) return state.SkipWithError("the program failed on the disc");
            sums[i].cpu_s += u.cpu_s;
            sums[i].faults += u.faults;
        }
    const double n = double(state.iterations());
    for (size_t i = 0; i < programs.size(); ++i) {
        state.counters[programs[i].first + "cpu_s"] = sums[i].cpu_s / n;
        state.counters[programs[i].first + "faults"] = double(sums[i].faults) / n;
    }
    state.counters["image_MiB"] = double(fs::file_size(disc)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_StartupByDiscSize)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// Arg 0: the software rasterizer's window; 1: OpenGL's.
void BM_StartupWindowed(benchmark::State& state) {
    if (bench_folder().empty()) return state.SkipWithError("no image (genisoimage)");
    if (window_display().empty()) return state.SkipWithError("no display");
    const Mode mode = state.range(0) ? Mode::window_opengl : Mode::window_software;
    const fs::path disc = bench_folder() / "small.iso";
    std::vector<std::pair<std::string, fs::path>> programs = {
        {"", installed(CORVANE_BENCH_DIR "/corvane", "now")}};
    if (const char* before = std::getenv("CORVANE_BENCH_PROGRAM_BEFORE"); before && *before)
        programs.push_back({"before_", installed(before, "before")});
    std::vector<Use> window(programs.size()), headless(programs.size());
    for (auto _ : state)
        for (size_t i = 0; i < programs.size(); ++i) {
            const Use w = run(programs[i].second, disc, mode);
            const Use h = run(programs[i].second, disc);
            if (!w.ok || !h.ok) return state.SkipWithError("the program failed on the disc");
            window[i].cpu_s += w.cpu_s;
            window[i].faults += w.faults;
            headless[i].cpu_s += h.cpu_s;
        }
    const double n = double(state.iterations());
    for (size_t i = 0; i < programs.size(); ++i) {
        const std::string& p = programs[i].first;
        state.counters[p + "cpu_s"] = window[i].cpu_s / n;
        state.counters[p + "headless_cpu_s"] = headless[i].cpu_s / n;
        state.counters[p + "extra_cpu_s"] = (window[i].cpu_s - headless[i].cpu_s) / n;
        state.counters[p + "faults"] = double(window[i].faults) / n;
    }
}
BENCHMARK(BM_StartupWindowed)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
