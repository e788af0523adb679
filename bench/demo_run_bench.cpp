// The main job end to end: the program runs the bundled BIOS and its demo headless on the
// software renderer, as a player's first run does. Reported: guest time over host time (the
// real-time factor; the console's vertical blank is 564,480 of its 33,868,800 cycles per
// second), beside the program's start and exit alone (--help) as the reference. Then the same
// run's processor time with the idle skip on beside off (PSX_IDLE_SKIP): the demo waits for each
// vertical blank in a loop the skip jumps over.
#include "bench/ratio.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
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

// Runs the program in `work` with its output discarded; true when it exited with status 0. The
// child's processor time (user and system) goes to `cpu_seconds` when given.
bool run_program(const fs::path& work, std::initializer_list<const char*> args,
                 const char* idle_skip = nullptr, double* cpu_seconds = nullptr) {
    const std::string exe = CORVANE_BENCH_DIR "/corvane";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(work.c_str()) != 0) _exit(127);
        if (idle_skip) setenv("PSX_IDLE_SKIP", idle_skip, 1);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const char* a : args)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage use {};
    const bool ok = pid > 0 && wait4(pid, &status, 0, &use) == pid && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0;
    if (cpu_seconds)
        *cpu_seconds = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                       double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    return ok;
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

// The demo's processor time (the manual time) with the idle skip off (0) and on (1); the frames
// counted must agree.
void BM_demo_idle_skip_cpu(benchmark::State& state) {
    const fs::path work = work_dir();
    const char* skip = state.range(0) ? "1" : "0";
    double frames = 0;
    for (auto _ : state) {
        double cpu = 0;
        if (!run_program(work,
                         {"--headless", "--renderer", "software", "--memcard-dir", work.c_str()},
                         skip, &cpu)) {
            state.SkipWithError("the program failed to run the demo");
            break;
        }
        state.SetIterationTime(cpu);
        frames = frames_of_last_run(work);
    }
    state.counters["frames"] = frames;
    fs::remove_all(work);
}
BENCHMARK(BM_demo_idle_skip_cpu)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

CORVANE_BENCH_RATIO("BM_demo_idle_skip_cpu/1/iterations:3/manual_time",
                    "BM_demo_idle_skip_cpu/0/iterations:3/manual_time");
CORVANE_BENCH_RATIO("BM_demo_headless/iterations:3/manual_time",
                    "BM_program_start_and_exit/iterations:5/manual_time");

} // namespace
