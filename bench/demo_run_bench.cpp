// The main job end to end: the program runs the bundled BIOS and its demo headless on the
// software renderer, as a player's first run does. Reported: guest time over host time (the
// real-time factor; the console's vertical blank is 564,480 of its 33,868,800 cycles per
// second), beside the program's start and exit alone (--help) as the reference.
#include "bench/ratio.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kVblankSeconds = 564480.0 / 33868800.0;

// Runs the program in `work` with its output discarded; true when it exited with status 0.
bool run_program(const fs::path& work, std::initializer_list<const char*> args) {
    const std::string exe = CORVANE_BENCH_DIR "/corvane";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(work.c_str()) != 0) _exit(127);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const char* a : args)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The vertical blanks the run went through, from the report it leaves in the diagnostics folder
// of its writable-state folder (`work`).
double frames_of_last_run(const fs::path& work) {
    std::ifstream in(work / "diagnostics/psx_last_run_report.json");
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const size_t at = s.find("\"frame\":");
    return at == std::string::npos ? 0.0 : std::atof(s.c_str() + at + 8);
}

fs::path work_dir() {
    const fs::path dir = fs::temp_directory_path() / ("corvane-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir;
}

void BM_demo_headless(benchmark::State& state) {
    const fs::path work = work_dir();
    double guest = 0, host = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = run_program(
            work, {"--headless", "--renderer", "software", "--memcard-dir", work.c_str()});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!ok) {
            state.SkipWithError("the program failed to run the demo");
            break;
        }
        state.SetIterationTime(seconds);
        guest += frames_of_last_run(work) * kVblankSeconds;
        host += seconds;
    }
    if (host > 0) state.counters["x_real_time"] = guest / host;
    fs::remove_all(work);
}
BENCHMARK(BM_demo_headless)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_program_start_and_exit(benchmark::State& state) {
    const fs::path work = work_dir();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!run_program(work, {"--help"})) {
            state.SkipWithError("the program failed to start");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    fs::remove_all(work);
}
BENCHMARK(BM_program_start_and_exit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

CORVANE_BENCH_RATIO("BM_demo_headless/iterations:3/manual_time",
                    "BM_program_start_and_exit/iterations:5/manual_time");

} // namespace
