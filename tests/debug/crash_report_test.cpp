// The last-run report and the crash handlers, one child process per case. The report is read
// back with Python's json module; symbols in it are checked against addr2line and nm.
#include "core/boundary_probe.h"
#include "core/cpu/dispatcher.h"
#include "core/memory.h"
#include "core/reentry_stats.h"
#include "core/session_values.h"
#include "debug/crash_trace.h"
#include "debug/debug_cpu.h"
#include "trace/fatal_halt.h"
#include "debug/frame_capture.h"
#include "debug/freeze_heartbeat.h"
#include "debug/native_stack.h"
#include "platform/crash_signals.h"
#include "tests/debug/child_process.h"
#include "tests/support/temp_dir.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" {
// Named functions the crash cases fault in, so the report's stack can be checked by name.
__attribute__((noinline)) void corvane_test_write_fault(volatile int* p) {
    *p = 0x1234;
}
__attribute__((noinline)) int corvane_test_read_fault(volatile int* p) {
    return *p;
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
// Recurses until the stack runs out.
__attribute__((noinline)) int corvane_test_recurse(int depth) {
    volatile char frame[256];
    frame[depth & 255] = char(depth);
    return corvane_test_recurse(depth + 1) + frame[(depth * 7) & 255];
}
#pragma GCC diagnostic pop
__attribute__((noinline)) uintptr_t corvane_test_return_address(void) {
    return reinterpret_cast<uintptr_t>(__builtin_return_address(0));
}
}

namespace {

constexpr const char* kReport = "psx_last_run_report.json";

std::string self_exe() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    buf[n > 0 ? n : 0] = 0;
    return buf;
}

std::string hex_of(const std::string& text) {
    std::string out;
    char two[3];
    for (unsigned char ch : text) {
        std::snprintf(two, sizeof two, "%02x", ch);
        out += two;
    }
    return out;
}

void* map_page(int prot) {
    void* page = mmap(nullptr, 4096, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? nullptr : page;
}

using CrashReportTest = TempDirTest;

TEST_F(CrashReportTest, FatalHaltWritesReasonReportAndOneFatalDump) {
    struct Case {
        const char* reason;
        const char* reported;
    };
    const Case cases[] = {
        {"x", "x"},
        {nullptr, "(fatal)"},
        {"\x01\x02\x1f", "(unknown)"},
        {"GP0 \"E7\" at C:\\path\n", "GP0 \"E7\" at C:\\path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        for (const auto& name : files_with_prefix("psx_"))
            std::filesystem::remove(name);
        const ChildEnd end = run_child([&] { psx_fatal_halt(c.reason); });
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.status, 1);
        // The reason byte for byte as Python decoded it, then the rest of the head.
        EXPECT_EQ(py_json(kReport, "(d['reason'].encode().hex(), d['exit_origin'], d['cpu'], "
                                   "d['ram_peeks']['jal_target']['len'], "
                                   "d['native_stack']['total_frames'] > 0)"),
                  "('" + hex_of(c.reported) + "', 'unknown', None, 0, True)");
        const auto dumps = files_with_prefix("psx_freeze_dump_");
        ASSERT_EQ(dumps.size(), 1u);
        EXPECT_EQ(py_json(dumps[0], "(d['wedge_kind'], d['wedge_kind_name'], d['main_stack'], "
                                    "d['main_stack_samples'])"),
                  "(4, 'fatal', [], [])");
    }
}

TEST_F(CrashReportTest, ReportAndFatalDumpCarryReentriesProbeAndFrameHistory) {
    const ChildEnd end = run_child([] {
        static CPUState cpu{};
        debug_server_set_cpu(&cpu);
        debug_frame_capture_start();
        // Frames 1..3 re-enter the watched site 1, 2 and 3 times; each frame is captured.
        for (uint32_t f = 1; f <= 3; ++f) {
            psx_set_frame_count(f);
            cpu.cop0[12] = 0x400 + f;
            for (uint32_t k = 0; k < f; ++k)
                dirty_ram_reentry_note(0x8001A954u);
            debug_server_record_frame();
        }
        psx_set_frame_count(4);
        dirty_ram_reentry_note(0x8001A954u);
        // 70 functions entered: the ring keeps the newest 64.
        psx_recent_fn_reset();
        for (uint32_t k = 0; k < 70; ++k)
            psx_dispatch_stats()
                ->recent_fn[(psx_dispatch_stats()->recent_fn_i++) % PSX_RECENT_FN_RING] =
                0x80010000u + k;
        psx_dispatch_stats()->recursion_func = 0x80010045u;
        dirty_ram_xprobe_arm(7, 96, 2);
        psx_fatal_halt("members");
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
    // Each site summary under its own key, the probe's trip settings, and the summaries and
    // providers before the native stack, so the first written document carries them too.
    EXPECT_EQ(py_json(kReport, "(d['dispatch_8001A954']['max_per_frame'], "
                               "[(h['f'], h['n']) for h in d['dispatch_8001A954']['history']], "
                               "d['dispatch_8001A954']['cur_frame'], "
                               "d['dispatch_8001A954']['cur_count'], "
                               "d['dispatch_80046264']['history'], "
                               "'reentry_interp_8001A954' in d, "
                               "(d['xprobe']['frame_trip'], d['xprobe']['stk_kb_trip'], "
                               "d['xprobe']['warmup'], d['xprobe']['tripped']), "
                               "list(d).index('xprobe') < list(d).index('native_stack'))"),
              "(3, [(1, 1), (2, 2), (3, 3)], 4, 1, [], True, (7, 96, 2, 0), True)");
    EXPECT_EQ(py_json(kReport, "(d['recursion_func'], d['recent_fn']['total'], "
                               "d['recent_fn']['count'], d['recent_fn']['addrs'] == "
                               "['0x%08X' % (0x80010000 + k) for k in range(6, 70)])"),
              "('0x80010045', 70, 64, True)");
    const auto dumps = files_with_prefix("psx_freeze_dump_");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(py_json(dumps[0], "([(r['frame'], r['sr']) for r in d['frame_history']], "
                                "d['wtrace'], d['sio_pc_trace'])"),
              "([(1, '0x00000401'), (2, '0x00000402'), (3, '0x00000403')], [], [])");
}

TEST_F(CrashReportTest, SecondFatalHaltDuringExitHooksKeepsTheFirstReport) {
    const ChildEnd end = run_child([] {
        // An exit hook (a card flush, say) that meets a fatal error of its own.
        std::atexit([] { psx_fatal_halt("second"); });
        psx_fatal_halt("first");
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(py_json(kReport, "d['reason']"), "first");
    EXPECT_EQ(files_with_prefix("psx_freeze_dump_").size(), 1u);
}

TEST_F(CrashReportTest, FaultSignalReportsAccessAndSymbolisedStackThenDiesBySignal) {
    struct Case {
        const char* access;
        const char* function; // the faulting function, found in the stack ("" for none)
    };
    const Case cases[] = {{"write", "corvane_test_write_fault"},
                          {"read", "corvane_test_read_fault"},
                          {"execute", ""}};
    const std::string exe = self_exe();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.access);
        std::filesystem::remove(kReport);
        void* page = map_page(std::strcmp(c.access, "write") == 0  ? PROT_READ
                              : std::strcmp(c.access, "read") == 0 ? PROT_NONE
                                                                   : PROT_READ | PROT_WRITE);
        ASSERT_NE(page, nullptr);
        const ChildEnd end = run_child([&] {
            psx_crash_trace_install_handlers();
            if (std::strcmp(c.access, "write") == 0)
                corvane_test_write_fault(static_cast<int*>(page));
            if (std::strcmp(c.access, "read") == 0)
                corvane_test_read_fault(static_cast<int*>(page));
            // A jump into a page that holds no code.
            reinterpret_cast<void (*)()>(page)();
        });
        EXPECT_TRUE(end.signaled);
        EXPECT_EQ(end.signal, SIGSEGV);
        EXPECT_EQ(py_json(kReport, "d['reason']"), "signal_11");
        EXPECT_EQ(py_json(kReport, "d['seh']['access']"), c.access);
        char page_hex[32];
        std::snprintf(page_hex, sizeof page_hex, "0x%llX",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(page)));
        EXPECT_EQ(py_json(kReport, "d['seh']['fault_addr']"), page_hex);
        EXPECT_EQ(py_json(kReport, "len(d['backtrace']) > 2"), "True");
        if (*c.function) {
            // The report's frame for the faulting function: its offset, given to addr2line and
            // compared with nm's extent of the symbol, names the same function.
            const std::string rva = py_json(
                kReport, std::string("[f['rva'] for f in d['backtrace'] if f.get('symbol') == '") +
                             c.function + "'][0]");
            ASSERT_EQ(rva.rfind("0x", 0), 0u) << rva;
            const std::string line = run_command("addr2line -f -e '" + exe + "' " + rva);
            EXPECT_EQ(line.substr(0, line.find('\n')), c.function);
            const std::string nm = run_command("nm -S '" + exe + "' | grep ' " + c.function + "$'");
            unsigned long long start = 0, size = 0;
            ASSERT_EQ(std::sscanf(nm.c_str(), "%llx %llx", &start, &size), 2) << nm;
            const unsigned long long at = std::strtoull(rva.c_str(), nullptr, 16);
            EXPECT_GE(at, start);
            EXPECT_LT(at, start + size);
        }
        munmap(page, 4096);
    }
}

TEST_F(CrashReportTest, OtherCrashSignalsReportTheirNumberAndEndByThemselves) {
    for (int signo : {SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
        SCOPED_TRACE(signo);
        for (const auto& name : files_with_prefix("psx_"))
            std::filesystem::remove(name);
        const ChildEnd end = run_child([&] {
            psx_crash_trace_install_handlers();
            if (signo == SIGABRT) std::abort();
            raise(signo);
        });
        EXPECT_TRUE(end.signaled);
        EXPECT_EQ(end.signal, signo);
        EXPECT_EQ(py_json(kReport, "(d['reason'], d['seh']['signal'], d['seh']['access'])"),
                  "('signal_" + std::to_string(signo) + "', " + std::to_string(signo) + ", '?')");
        const auto dumps = files_with_prefix("psx_freeze_dump_");
        ASSERT_EQ(dumps.size(), 1u);
        EXPECT_EQ(py_json(dumps[0], "d['wedge_kind_name']"), "fatal");
    }
}

TEST_F(CrashReportTest, StackOverflowIsReportedFromTheAlternateStack) {
    const ChildEnd end = run_child([] {
        psx_crash_trace_install_handlers();
        corvane_test_recurse(0);
    });
    EXPECT_TRUE(end.signaled);
    EXPECT_EQ(end.signal, SIGSEGV);
    // The whole overflowed stack is scanned, up to the frame limit, and the unwinder's view
    // starts in the recursion.
    EXPECT_EQ(py_json(kReport, "(d['reason'], d['native_stack']['total_frames'] > 1000, "
                               "[f.get('symbol') for f in d['backtrace']].count("
                               "'corvane_test_recurse') > 10)"),
              "('signal_11', True, True)");
}

TEST_F(CrashReportTest, CrashDuringStackScanLeavesFirstDocument) {
    const ChildEnd end = run_child([] {
        psx_crash_trace_install_handlers();
        psx_crash_trace_set_scan_probe([] { raise(SIGSEGV); });
        psx_fatal_halt("scan crash");
    });
    EXPECT_TRUE(end.signaled);
    EXPECT_EQ(end.signal, SIGSEGV);
    EXPECT_EQ(py_json(kReport, "(d['reason'], d['native_stack'])"), "('scan crash', None)");
    EXPECT_FALSE(std::filesystem::exists(std::string(kReport) + ".tmp"));
}

TEST_F(CrashReportTest, NormalEndAndStopSignalsRunTheExitHooksFirst) {
    struct Case {
        int signo; // 0: a plain exit(0)
        const char* origin;
    };
    const Case cases[] = {{0, "sdl_window_close"}, {SIGTERM, "sigterm"}, {SIGINT, "sigint"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        std::filesystem::remove(kReport);
        std::filesystem::remove("flushed");
        const ChildEnd end = run_child([&] {
            psx_crash_trace_install_handlers();
            // Stands for the memory-card flush, registered after the handlers as the frontend's.
            std::atexit([] { std::ofstream("flushed") << "cards"; });
            if (c.signo == 0) {
                psx_crash_trace_set_exit_origin(c.origin);
                std::exit(0);
            }
            kill(getpid(), c.signo);
            for (int i = 0; i < 500; ++i)
                usleep(10000);
            _exit(3);
        });
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.status, 0);
        EXPECT_EQ(read_file_bytes("flushed"), "cards");
        EXPECT_EQ(py_json(kReport, "(d['reason'], d['exit_origin'])"),
                  std::string("('atexit', '") + c.origin + "')");
    }
}

// A stop that is never carried out (the thread that would act on it is blocked, or an exit hook
// of the shutdown hangs) still ends the process once its bound has passed: the cards are saved
// from another thread, the report names the signal, and the status is the one a shell gives a
// process that signal ended. A second signal does not wait for the bound, and saves nothing.
TEST_F(CrashReportTest, AStopThatIsNeverCarriedOutEndsTheProcessAtItsBound) {
    struct Case {
        const char* name;
        int signo, signals;
        long bound_ms;
        bool hook_ignores; // else no hook: the stop exits, and an exit hook hangs
        bool saved;
    };
    const Case cases[] = {
        {"blocked main thread, SIGTERM", SIGTERM, 1, 200, true, true},
        {"blocked main thread, SIGINT", SIGINT, 1, 200, true, true},
        {"exit hook hangs", SIGTERM, 1, 200, false, true},
        {"second signal", SIGTERM, 2, 600000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(kReport);
        std::filesystem::remove("flushed");
        const ChildEnd end = run_child([&] {
            psx_crash_trace_install_handlers();
            if (c.hook_ignores)
                psx_crash_trace_set_stop_hook([](int) {});
            else
                std::atexit([] {
                    for (;;)
                        pause();
                });
            psx_crash_trace_set_last_resort_save([] { std::ofstream("flushed") << "cards"; });
            platform_stop_set_deadline_ms(c.bound_ms);
            for (int i = 0; i < c.signals; ++i) {
                kill(getpid(), c.signo);
                // Two pending signals of one kind are one: the second is sent once the first
                // has been taken.
                while (platform_stop_signal_received() == 0)
                    sched_yield();
            }
            for (;;)
                pause();
        });
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.status, 128 + c.signo);
        if (!c.saved) {
            EXPECT_FALSE(std::filesystem::exists("flushed"));
            continue;
        }
        EXPECT_EQ(read_file_bytes("flushed"), "cards");
        EXPECT_EQ(py_json(kReport, "(d['reason'], d['exit_origin'])"),
                  std::string("('stop_timeout', '") + (c.signo == SIGINT ? "sigint" : "sigterm") +
                      "')");
    }
}

TEST_F(CrashReportTest, RamPeeksFollowTheCallThatSetRa) {
    // JAL 0x80020000 at 0x80010000, so ra = 0x80010008; s0 near the top of RAM.
    struct Case {
        uint32_t ra, word_at_ra_minus_8;
        const char* jal_addr;
        int jal_len;
    };
    const Case cases[] = {
        {0x80010008, 0x0C000000u | (0x80020000u >> 2 & 0x03FFFFFF), "0x80020000", 64},
        {0x80010008, 0x00000000, "0x00000000", 0},
        {4, 0, "0x00000000", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ra);
        const ChildEnd end = run_child([&] {
            static CPUState cpu;
            std::memset(&cpu, 0, sizeof cpu);
            cpu.gpr[31] = c.ra;
            cpu.gpr[16] = 0x801FFFF8; // the peek is clamped at the end of RAM
            cpu.pc = 0x80010010;
            debug_server_set_cpu(&cpu);
            std::memcpy(ram + 0x10000, &c.word_at_ra_minus_8, 4);
            for (int i = 0; i < 64; ++i)
                ram[0x20000 + i] = uint8_t(i * 7);
            psx_crash_trace_dump("peeks", nullptr);
        });
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(py_json(kReport, "(d['ram_peeks']['jal_target']['addr'], "
                                   "d['ram_peeks']['jal_target']['len'])"),
                  std::string("('") + c.jal_addr + "', " + std::to_string(c.jal_len) + ")");
        if (c.jal_len) {
            EXPECT_EQ(py_json(kReport, "bytes.fromhex(d['ram_peeks']['jal_target']['hex']) == "
                                       "bytes((i * 7) % 256 for i in range(64))"),
                      "True");
        }
        EXPECT_EQ(py_json(kReport, "(d['ram_peeks']['s0']['addr'], d['ram_peeks']['s0']['len'], "
                                   "d['cpu']['pc'], len(d['cpu']['gpr']))"),
                  "('0x801FFFE8', 24, '0x80010010', 32)");
        EXPECT_EQ(py_json(kReport, "(d['ram_peeks']['scratchpad']['len'], "
                                   "len(d['ram_peeks']['scratchpad']['hex']))"),
                  "(1024, 2048)");
    }
}

TEST_F(CrashReportTest, StackScanCountsRepeatedReturnAddressesUpToItsLimit) {
    platform_self_image_ensure();
    uintptr_t base = 0;
    platform_main_image(&base, nullptr, nullptr);
    const uintptr_t ret = corvane_test_return_address();
    struct Case {
        size_t copies;
        const char* expect; // (total_frames, runs_emitted, frames, histogram counts)
    };
    const Case cases[] = {{3, "(3, 1, [3], [3])"}, {400000, "(300000, 1, [300000], [300000])"}};
    for (const Case& c : cases) {
        std::vector<uint64_t> stack(c.copies, ret);
        stack.insert(stack.begin() + 1, 0x1234); // not code: no frame, the run goes on
        std::vector<char> text(1 << 16);
        JsonOut o = json_out(text.data(), text.size());
        native_stack_scan_write(&o, reinterpret_cast<uintptr_t>(stack.data()),
                                reinterpret_cast<uintptr_t>(stack.data() + stack.size()));
        std::ofstream("scan.json") << std::string(text.data(), o.pos);
        EXPECT_EQ(py_json("scan.json", "(d['total_frames'], d['runs_emitted'], "
                                       "[f['n'] for f in d['frames']], "
                                       "[h['n'] for h in d['histogram']])"),
                  c.expect);
        char rva[32];
        std::snprintf(rva, sizeof rva, "0x%llX", static_cast<unsigned long long>(ret - base));
        EXPECT_EQ(py_json("scan.json", "d['frames'][0]['rva']"), rva);
    }
}

} // namespace
