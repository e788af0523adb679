// The whole overlay loop on the real program: a disc's program copies code into RAM above the
// project's game text and calls it; autocapture writes the capture, the project's stand-in
// compile command turns it into a library in the overlay cache, the provider publishes it, the
// frame's poll commits it, and the calls then run natively with the results the interpreter
// gives.
#include "config/codegen_config_hash.h"
#include "config/game_config.h"
#include "tests/support/child_redirect.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;
    std::string out, err;
    std::vector<uint32_t> seen; // the guest's four result words
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Polls `done` every 50 ms for up to `seconds`; its last answer.
template <typename F> bool wait_for(F done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        usleep(50000);
    }
    return done();
}

// The overlay program's result words, computed here as the guest's code computes them.
uint32_t expected_batch_value() {
    uint32_t h = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t a = i * 0x9E37u, v = 0;
        for (int k = 0; k < 32; ++k) {
            v += (a << 3) ^ a;
            v ^= v >> 5;
            a += 7;
        }
        h = ((h << 1) | (h >> 31)) ^ v;
    }
    return h;
}

constexpr int kBenchEnd = 120;

class OverlayProgram : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fs::create_directories(dir() / "bin");
        fs::create_directories(dir() / "work");
        exe_ = dir() / "bin/corvane";
        std::error_code ec;
        fs::create_hard_link(CORVANE_PROGRAM, exe_, ec);
        if (ec) fs::copy_file(CORVANE_PROGRAM, exe_);
        fs::copy_file(fs::path(CORVANE_GUEST_DIR) / "testbios.bin", dir() / "bin/mine.bin");
    }

    // A disc booting the overlay program, whose DATA.BIN names its batch limit.
    void make_disc(uint32_t batch_limit) {
        const fs::path root = dir() / "root";
        fs::remove_all(root);
        fs::create_directories(root);
        write_file("root/SYSTEM.CNF", "BOOT = cdrom:\\OVL.EXE;1\r\n");
        write_file("root/OVL.EXE", read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "ovl_call.exe"));
        std::string data(2048, '\0');
        for (int k = 0; k < 4; ++k)
            data[size_t(k)] = char(batch_limit >> (8 * k));
        write_file("root/DATA.BIN", data);
        const std::string cmd =
            "genisoimage -quiet -o " + (dir() / "disc.iso").string() + " -V OVL " + root.string();
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // The project: its game text below the program, the overlay cache on, and the stand-in as
    // the compile command with `switches`, given the configuration's hash plus `hash_off`.
    void write_project(const std::string& switches, uint32_t hash_off = 0) {
        const std::string head = "[game]\nname = \"Ovl\"\nid = \"SLUS-00003\"\nexe = \"OVL.EXE\"\n"
                                 "load_address = \"0x80010000\"\nentry_pc = \"0x80100000\"\n"
                                 "text_size = \"0x1000\"\n[recompiler]\nseeds = \"s.toml\"\n"
                                 "[runtime]\nopenbios = false\noverlay_cache = true\n";
        write_file("bin/game.toml", head);
        // The hash names the cache folder; the compile command is no part of it.
        hash_ = CorvaneV4::overlay_codegen_config_hash(
            CorvaneV4::load_game_config(dir() / "bin/game.toml"));
        const uint32_t hash = hash_ + hash_off;
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", hash);
        write_file("bin/game.toml", head + "overlay_autocompile_cmd = \"" + CORVANE_PYTHON + " " +
                                        CORVANE_SOURCE_DIR +
                                        "/tools/overlay_standin_compile.py --game SLUS-00003 "
                                        "--config-hash " +
                                        hex + " " + switches + "\"\n");
    }

    // Starts the program in the folder "work" with no display and none of the caller's overlay
    // switches.
    pid_t start(const std::vector<std::string>& env = {}) {
        fs::remove_all(dir() / "cards");
        const pid_t pid = fork();
        if (pid == 0) {
            if (!child_redirect(dir() / "work", dir() / "stdout.txt", dir() / "stderr.txt"))
                _exit(127);
            for (const char* name :
                 {"DISPLAY", "WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER",
                  "PSX_OVERLAY_CAPTURES", "PSX_OVERLAY_CAPTURE_ROOT", "PSX_OVERLAY_AUTOCOMPILE_CMD",
                  "PSX_OVERLAY_AUTOCOMPILE_OFF", "PSX_OVERLAY_AUTOCOMPILE_CWD",
                  "PSX_OVERLAY_BACKEND"})
                unsetenv(name);
            for (const std::string& kv : env)
                putenv(const_cast<char*>(kv.c_str()));
            const std::string bios = (dir() / "bin/mine.bin").string();
            const std::string disc = (dir() / "disc.iso").string();
            const std::string cards = (dir() / "cards").string();
            execl(exe_.c_str(), exe_.c_str(), "--headless", "--renderer", "software", "--bios",
                  bios.c_str(), "--disc", disc.c_str(), "--memcard-dir", cards.c_str(), nullptr);
            _exit(127);
        }
        return pid;
    }

    ProgramRun finish(pid_t pid) {
        ProgramRun r;
        const int wstatus = wait_status_or_fail(pid, "corvane with overlays");
        if (wstatus != -1 && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
        r.out = read_file_bytes(dir() / "stdout.txt");
        r.err = read_file_bytes(dir() / "stderr.txt");
        r.seen = seen_words();
        return r;
    }

    ProgramRun run(const std::vector<std::string>& env = {}) { return finish(start(env)); }

    fs::path tier_dir() const {
        const fs::path gcc = dir() / "bin/cache/SLUS-00003/gcc/linux-x64";
        if (!fs::exists(gcc)) return {};
        for (const auto& e : fs::directory_iterator(gcc))
            return e.path();
        return {};
    }

    // Python's own json module reads the exit trace for the words the guest left.
    std::vector<uint32_t> seen_words() {
        fs::path trace;
        if (fs::exists(dir() / "cards"))
            for (const auto& e : fs::recursive_directory_iterator(dir() / "cards"))
                if (e.path().filename() == "psx_cps_exit_trace.json") trace = e.path();
        if (trace.empty()) return {};
        const std::string out = python(
            "import json, sys\nd = json.load(open(sys.argv[1]))\nw = {int(e['addr'], 16): "
            "int(e['val'], 16) for e in d['stack']}\nprint(' '.join(str(w.get(0x801FFF00 + 4 * i, "
            "-1)) for i in range(4)))\n",
            trace.string());
        std::vector<uint32_t> words;
        std::istringstream in(out);
        long long v;
        while (in >> v)
            words.push_back(uint32_t(v));
        return words;
    }

    std::string python(const std::string& script, const std::string& arg) {
        write_file("check.py", script);
        const fs::path out = dir() / "python.txt";
        const std::string cmd = std::string(CORVANE_PYTHON) + " " + (dir() / "check.py").string() +
                                " " + arg + " > " + out.string();
        if (std::system(cmd.c_str()) != 0) return "(python failed)";
        return read_file_bytes(out);
    }

    static uint64_t native_dispatches(const std::string& out) {
        const size_t at = out.find("corvane: overlay dispatches native=");
        if (at == std::string::npos) return 0;
        return std::strtoull(out.c_str() + at + 35, nullptr, 10);
    }

    static std::string hex8(uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", v);
        return text;
    }

    uint32_t hash_ = 0; // the project's configuration hash

  private:
    fs::path exe_;
};

TEST_F(OverlayProgram, CapturedCodeIsCompiledCommittedAndRunsNativelyWithTheSameResults) {
    const uint32_t expected = expected_batch_value();
    // The guest ends once its calls run far faster than before: the stand-in's code charges no
    // guest cycles here, so the guest can tell it from the interpreter.
    write_project("--free-calls");

    // The interpreter alone: a short run with autocompile switched off.
    make_disc(300);
    const ProgramRun interp = run({"PSX_OVERLAY_AUTOCOMPILE_OFF=1"});
    ASSERT_EQ(interp.status, 0) << interp.out << interp.err;
    EXPECT_TRUE(contains(interp.out, "corvane: overlay autocompile disabled by environment\n"));
    ASSERT_EQ(interp.seen.size(), 4u) << interp.out;
    EXPECT_EQ(interp.seen[0], expected);
    EXPECT_EQ(interp.seen[1], 0u) << "every batch gives the first batch's value";
    EXPECT_EQ(interp.seen[2], 0u) << "no batch ran fast";
    EXPECT_EQ(interp.seen[3], 300u);
    EXPECT_EQ(native_dispatches(interp.out), 0u) << interp.out;
    EXPECT_TRUE(tier_dir().empty() || fs::is_empty(tier_dir()));

    // The whole loop: the program stops after eight fast batches, long before its limit.
    make_disc(2000000);
    const ProgramRun native = run();
    ASSERT_EQ(native.status, 0) << native.out << native.err;
    EXPECT_TRUE(contains(native.out, "corvane: overlay autocompile enabled (gcc); cache=" +
                                         (dir() / "bin/cache").string() + "; captures=" +
                                         (dir() / "bin/overlay_captures.json").string() + "\n"))
        << native.out;
    ASSERT_EQ(native.seen.size(), 4u) << native.out;
    EXPECT_EQ(native.seen[0], expected);
    EXPECT_EQ(native.seen[1], 0u) << "native batches give the interpreter's value";
    EXPECT_EQ(native.seen[2], 8u) << native.out << native.err;
    EXPECT_LT(native.seen[3], 2000000u);
    // Most calls of the eight fast batches ran natively (the first may have begun interpreted).
    EXPECT_GE(native_dispatches(native.out), 32u) << native.out;
    EXPECT_TRUE(contains(native.out, "libraries=1\n")) << native.out;

    // What the stand-in left: one library of the RAM code's window, with its manifest.
    ASSERT_FALSE(tier_dir().empty());
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tier_dir()))
        if (e.path().extension() == ".so" || e.path().extension() == ".ranges")
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u) << names.size() << " files, the first " << names[0];
    EXPECT_EQ(names[0].substr(0, 9), "00180000_");
    EXPECT_EQ(fs::path(names[0]).extension(), ".ranges");
    EXPECT_EQ(fs::path(names[1]).extension(), ".so");
    const std::string manifest = read_file_bytes(tier_dir() / names[0]);
    // Which entries the capture saw depends on where the guest was when it was taken: the
    // function's head, or where a batch resumed inside it (its loop's head, its return). Every
    // entry lies in the RAM code and its range runs to the code's end.
    std::istringstream lines(manifest);
    unsigned functions = 0;
    for (std::string f, r; std::getline(lines, f) && std::getline(lines, r);) {
        unsigned entry = 0, crc = 0, r_entry = 0, size = 0;
        ASSERT_EQ(std::sscanf(f.c_str(), "F %8x %8x", &entry, &crc), 2) << manifest;
        ASSERT_EQ(std::sscanf(r.c_str(), "R %8x %x", &r_entry, &size), 2) << manifest;
        EXPECT_TRUE(entry >= 0x80180000u && entry < 0x80180030u && entry % 4 == 0) << manifest;
        EXPECT_EQ(r_entry, entry) << manifest;
        EXPECT_EQ(entry + size, 0x80180030u) << manifest;
        ++functions;
    }
    EXPECT_GE(functions, 1u) << manifest;
    EXPECT_TRUE(fs::exists(dir() / "bin/overlay_captures.json"));
    EXPECT_FALSE(fs::is_empty(dir() / "bin/overlay_captures.json.d"));
}

// The runtime diagnostics carry the loader's and the capture's counts. The bench window spans
// the start, the disc read and the first interpreted batches: the autocapture's trigger and
// captured code show there whatever the compile's speed. The cadence lines count no more
// native calls and libraries than the loader's own totals at shutdown.
TEST_F(OverlayProgram, TheRuntimeDiagnosticsCarryTheLoaderAndCaptureCounts) {
    write_project("");
    make_disc(2000000);
    // Without free calls the guest never sees fast batches and would run to its limit; what is
    // checked is all there once the window's line is out, so the player closes the program then
    // (the totals come from the orderly shutdown).
    const pid_t program = start({"PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=250",
                                 "PSX_BENCH_WINDOW=1:" + std::to_string(kBenchEnd)});
    const bool measured = wait_for(
        [&] {
            const std::string out = read_file_bytes(dir() / "stdout.txt");
            const size_t at = out.find("[BENCH] window=1:");
            if (at != std::string::npos && out.find('\n', at) != std::string::npos) return true;
            // A run that ended first is judged by what it printed, without waiting it out.
            siginfo_t ended{};
            return waitid(P_PID, id_t(program), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   ended.si_pid == program;
        },
        600);
    kill(program, SIGTERM);
    const ProgramRun r = finish(program);
    ASSERT_TRUE(measured) << r.out << r.err;
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    unsigned long long native_total = 0, interp_total = 0;
    const size_t totals = r.out.find("corvane: overlay dispatches native=");
    ASSERT_NE(totals, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + totals,
                          "corvane: overlay dispatches native=%llu interpreted=%llu", &native_total,
                          &interp_total),
              2);

    const size_t bench = r.out.find("[BENCH] window=1:");
    ASSERT_NE(bench, std::string::npos) << r.out;
    const size_t fields = r.out.find(" overlay_native=", bench);
    ASSERT_NE(fields, std::string::npos) << r.out.substr(bench, 400);
    unsigned long long native = 0, interp = 0, stale = 0, last_delta = 0;
    unsigned loads = 0, invalidations = 0, unregistered = 0, revalidations = 0, triggers = 0;
    int captured = -1;
    ASSERT_EQ(std::sscanf(r.out.c_str() + fields,
                          " overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u "
                          "overlay_invalidations=+%u overlay_unregistered=+%u overlay_stale=+%llu "
                          "overlay_revalidations=+%u capture_triggers=+%u capture_overlays=+%d "
                          "capture_last_dispatch_delta=%llu",
                          &native, &interp, &loads, &invalidations, &unregistered, &stale,
                          &revalidations, &triggers, &captured, &last_delta),
              10)
        << r.out.substr(bench, 400);
    // The RAM code's calls went through the loader, interpreted, before anything was compiled,
    // and the disc read's DMA was captured.
    EXPECT_GT(interp, 0u) << r.out.substr(bench, 400);
    EXPECT_LE(native + interp, native_total + interp_total);
    EXPECT_GE(captured, 1) << r.out.substr(bench, 400);

    // The cadence lines, as many as the run's length gives, are differences of the same counters:
    // together never more than the totals.
    unsigned long long native_sum = 0, interp_sum = 0;
    unsigned loads_sum = 0;
    for (size_t at = r.out.find("; overlay native=+"); at != std::string::npos;
         at = r.out.find("; overlay native=+", at + 1)) {
        unsigned long long n = 0, i = 0, hot_calls = 0, shadow = 0, div = 0;
        unsigned hot = 0, first_div = 0, l = 0;
        ASSERT_EQ(std::sscanf(r.out.c_str() + at,
                              "; overlay native=+%llu interp=+%llu hot_native=0x%08X/+%llu "
                              "shadow=+%llu div=+%llu first_div=0x%08X loads=+%u",
                              &n, &i, &hot, &hot_calls, &shadow, &div, &first_div, &l),
                  8)
            << r.out.substr(at, 200);
        native_sum += n;
        interp_sum += i;
        loads_sum += l;
    }
    EXPECT_LE(native_sum, native_total);
    EXPECT_LE(interp_sum, interp_total);
    EXPECT_LE(loads_sum, 1u);
}

// The program says which hash the compile command must use; a command given another one is
// warned about, and the library it files under that hash is refused with both hashes named,
// instead of running in this session and being found by no later one.
TEST_F(OverlayProgram, ALibraryFiledUnderAnotherConfigurationHashIsRefusedNamingBoth) {
    make_disc(2000000);
    write_project("", 1);
    const std::string mine = hex8(hash_), other = hex8(hash_ + 1);
    const std::string refused = "refused: it is filed under configuration hash " + other +
                                ", but this configuration's hash is " + mine +
                                " (the compile command must use --config-hash " + mine + ")";
    const pid_t program = start();
    const bool said =
        wait_for([&] { return contains(read_file_bytes(dir() / "stderr.txt"), refused); }, 600);
    kill(program, SIGTERM); // the player closes the program
    const ProgramRun r = finish(program);
    ASSERT_TRUE(said) << r.out << r.err;
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "corvane: overlay configuration hash " + mine +
                                    ": libraries are found under " +
                                    (dir() / "bin/cache").string() + "/SLUS-00003/<tier>/" +
                                    "linux-x64/cg10_02d0cdcc_gc" + mine +
                                    "_f0 (a compile command takes --config-hash " + mine + ")\n"))
        << r.out;
    EXPECT_TRUE(
        contains(r.out, "corvane: WARNING: overlay autocompile command gives --config-hash " +
                            other + ", but this configuration's hash is " + mine))
        << r.out;
    EXPECT_EQ(native_dispatches(r.out), 0u) << r.out;
    EXPECT_TRUE(contains(r.out, "libraries=0\n")) << r.out;
}

// A library compiled in one run is found again by the next (its hash is the program's), and
// compare mode, which runs each compiled function beside the interpreter and keeps it only while
// the two agree (the guest clock included), keeps the stand-in's functions: they charge their
// instructions as generated code does.
TEST_F(OverlayProgram, ALibraryFromAnEarlierRunPassesCompareMode) {
    const uint32_t expected = expected_batch_value();
    write_project("");
    make_disc(2000000);
    // The first run compiles; it is closed once its library is in the cache.
    const pid_t first = start();
    const bool compiled = wait_for(
        [&] {
            const fs::path tier = tier_dir();
            if (tier.empty()) return false;
            for (const auto& e : fs::directory_iterator(tier))
                if (e.path().extension() == ".so") return true;
            return false;
        },
        600);
    kill(first, SIGTERM);
    const ProgramRun compiling = finish(first);
    ASSERT_TRUE(compiled) << compiling.out << compiling.err;
    ASSERT_EQ(compiling.status, 0) << compiling.err;

    // The second compares every compiled call with the interpreter and compiles nothing.
    make_disc(3000);
    const ProgramRun r = run({"PSX_OVERLAY_DIFF=1", "PSX_OVERLAY_AUTOCOMPILE_OFF=1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(r.seen.size(), 4u) << r.out;
    EXPECT_EQ(r.seen[0], expected);
    EXPECT_EQ(r.seen[1], 0u) << "every batch gives the interpreter's value";
    EXPECT_EQ(r.seen[3], 3000u);
    EXPECT_GE(native_dispatches(r.out), 32u) << r.out;
}

// A fatal halt ends the process through exit() rather than the orderly shutdown: the overlay
// pipeline's threads (the capture writers, the compile watcher) are joined on that path too, so
// the run ends with the halt's status instead of an abort.
TEST_F(OverlayProgram, AFatalHaltWithTheOverlayPipelineRunningExitsWithItsStatus) {
    write_project("");
    make_disc(300);
    const ProgramRun r = run({"PSX_EXIT_HALT=1"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "FATAL: top-level dispatch returned PC=0")) << r.err;
    EXPECT_FALSE(contains(r.err, "terminate called")) << r.err;
    EXPECT_TRUE(contains(r.out, "corvane: additive overlay capture store = ")) << r.out;
}

// A compile command that never ends keeps the provider busy; shutdown ends it with everything
// it started.
TEST_F(OverlayProgram, AHungCompileCommandIsKilledWithItsGroupAtShutdown) {
    const fs::path pids = dir() / "standin.pids";
    write_project("--hang --pid-file " + pids.string());
    make_disc(2000000);
    const pid_t program = start();
    // Once the stand-in and its child run, the player closes the program (a stop signal ends
    // the run through the orderly shutdown).
    // The stand-in starts once the capture is written, which on a loaded machine took longer
    // than any fixed short wait: the bound is only there so that a program that never starts it
    // still ends the test.
    pid_t leader = 0, sleeper = 0;
    wait_for(
        [&] {
            std::ifstream in(pids);
            in >> leader >> sleeper;
            return sleeper > 0;
        },
        600);
    kill(program, SIGTERM);
    const ProgramRun r = finish(program);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_GT(leader, 0) << "the stand-in was started";
    ASSERT_GT(sleeper, 0) << "and started a child of its own";
    // Nothing of the group is left: every process, zombies included, has left /proc or is a
    // zombie that is no longer ours to reap.
    std::vector<pid_t> left;
    for (int tries = 0; tries < 3000; ++tries) {
        left.clear();
        DIR* d = opendir("/proc");
        ASSERT_NE(d, nullptr);
        while (dirent* e = readdir(d)) {
            const pid_t pid = pid_t(std::atoi(e->d_name));
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            const size_t close = text.rfind(')');
            if (close == std::string::npos) continue;
            char state = 0;
            int ppid = 0, pgrp = 0;
            if (std::sscanf(text.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) != 3)
                continue;
            if (pgrp == leader && state != 'Z') left.push_back(pid);
        }
        closedir(d);
        if (left.empty()) break;
        usleep(20000);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " process(es) of the compile group left";
}

} // namespace
