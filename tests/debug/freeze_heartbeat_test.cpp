// The freeze watchdog: wedge classes from scripted machine counters (ticks run directly), the
// heartbeat file's ring, and the real watchdog thread against a machine whose frames stop.
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/game_unit.h"
#include "core/cpu/exception_entry.h"
#include "core/cpu/generated_contract.h"
#include "trace/fatal_halt.h"
#include "debug/freeze_heartbeat.h"
#include "core/session_values.h"
#include "tests/debug/child_process.h"
#include "tests/support/child_redirect.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

// The watchdog's tick count in its heartbeat file; -1 before the file is there.
long heartbeat_ticks() {
    const std::string text = read_file_bytes("psx_freeze_heartbeat.json");
    const std::string key = "\"watchdog_ticks\": ";
    const size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + key.size());
}

// The stopped machine's main loop: waits for the watchdog's dump, then for ten more of its ticks
// (as its heartbeat counts them), in which no second dump may come; each bound, five minutes,
// only ends a broken run. Sleeping keeps a loaded machine's cores free for the watchdog; the
// stack sample still finds this function below the sleep.
extern "C" __attribute__((noinline)) void corvane_test_spin(const char* dump_prefix) {
    bool seen = false;
    for (int waited = 0; waited < 30000 && !seen; ++waited) {
        for (const auto& e : std::filesystem::directory_iterator("."))
            seen = seen || e.path().filename().string().rfind(dump_prefix, 0) == 0;
        usleep(10000);
    }
    const long from = heartbeat_ticks();
    for (int waited = 0; waited < 30000 && heartbeat_ticks() < from + 10; ++waited)
        usleep(10000);
}

namespace {

constexpr const char* kHeartbeat = "psx_freeze_heartbeat.json";

class FreezeHeartbeatTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        reset_machine();
    }
    void TearDown() override {
        reset_machine();
        TempDirTest::TearDown();
    }
    static void reset_machine() {
        freeze_heartbeat_reset();
        psx_set_frame_count(0);
        psx_dispatcher()->current_func_addr = 0;
        g_debug_last_store_pc = 0;
        g_dirty_ram_insns_run = 0;
        psx_exception_stats()->reentry_blocks = 0;
        psx_cycle_count = 0;
        g_psx_fatal_reason = nullptr;
        s_clock_ms = 0;
        s_wait_ns = 0;
    }

  public:
    // The clocks the watchdog is given: a tick reads what the script left here.
    static uint64_t s_clock_ms, s_wait_ns;
    static uint64_t clock_ms() { return s_clock_ms; }
    static uint64_t wait_ns() { return s_wait_ns; }
};
uint64_t FreezeHeartbeatTest::s_clock_ms = 0, FreezeHeartbeatTest::s_wait_ns = 0;

std::vector<std::string> dump_kinds() {
    std::vector<std::string> kinds;
    for (const auto& name : files_with_prefix("psx_freeze_dump_")) {
        const std::string text = read_file_bytes(name);
        const size_t at = text.find("\"wedge_kind_name\": \"");
        kinds.push_back(at == std::string::npos
                            ? "?"
                            : text.substr(at + 20, text.find('"', at + 20) - at - 20));
    }
    return kinds;
}

struct Script {
    uint64_t frame;
    uint64_t reentry;
    uint32_t store_pc;
    uint64_t game_native = 0; // dispatches run by the game's generated unit
};

bool s_disc_loading = false;
int disc_loading() {
    return s_disc_loading ? 1 : 0;
}

TEST_F(FreezeHeartbeatTest, WedgeKindsOnePerEpisode) {
    struct Case {
        const char* name;
        std::function<Script(int)> tick;
        bool loading; // the guest is loading from its disc all along
        int kind;     // 0: healthy, no dump
        size_t samples;
    };
    const Case cases[] = {
        {"frames stopped",
         [](int) {
             return Script{100, 0, 0};
         },
         false, 1, 0},
        {"frames slow",
         [](int i) {
             return Script{uint64_t(1 + i / 3), 0, uint32_t(i)};
         },
         false, 3, 8},
        {"re-entry storm",
         [](int i) {
             return Script{uint64_t(1 + 10 * i), 250000ull * i, 0};
         },
         false, 2, 8},
        // The storm is named even though frames are slow as well.
        {"storm, slow frames",
         [](int i) {
             return Script{uint64_t(1 + i / 3), 250000ull * i, 0};
         },
         false, 2, 8},
        {"spin",
         [](int i) {
             return Script{uint64_t(1 + 10 * i), 0, 0x80001000};
         },
         false, 5, 8},
        {"healthy",
         [](int i) {
             return Script{uint64_t(1 + 10 * i), 0, uint32_t(i)};
         },
         false, 0, 0},
        // The game's generated code leaves no store or dispatch marks as it works.
        {"the game's native code at work",
         [](int i) {
             return Script{uint64_t(1 + 10 * i), 0, 0x80001000, 450ull * uint64_t(i)};
         },
         false, 0, 0},
        // Frames that stop are a freeze whatever code runs.
        {"frames stopped in native code",
         [](int i) {
             return Script{100, 0, 0, 450ull * uint64_t(i)};
         },
         false, 1, 0},
        // The window and the machine are still being made: no frame has come yet.
        {"before the first frame",
         [](int) {
             return Script{0, 0, 0};
         },
         false, 0, 0},
        {"slow while loading from the disc",
         [](int i) {
             return Script{uint64_t(1 + i / 3), 0, uint32_t(i)};
         },
         true, 0, 0},
        {"waiting in one place for the disc",
         [](int i) {
             return Script{uint64_t(1 + 10 * i), 0, 0x80001000};
         },
         true, 0, 0},
        // Stopped frames are a freeze whatever the drive says.
        {"frames stopped while loading",
         [](int) {
             return Script{100, 0, 0};
         },
         true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_machine();
        s_disc_loading = c.loading;
        freeze_heartbeat_set_loading_probe(disc_loading);
        for (const auto& name : files_with_prefix("psx_freeze_dump_"))
            std::filesystem::remove(name);
        for (int i = 0; i < 30; ++i) {
            const Script s = c.tick(i);
            psx_set_frame_count(s.frame);
            psx_exception_stats()->reentry_blocks = s.reentry;
            g_debug_last_store_pc = s.store_pc;
            psx_game_unit_stats()->native = s.game_native;
            freeze_heartbeat_tick();
            // No verdict before 19 earlier samples exist.
            if (i < 19) {
                EXPECT_TRUE(files_with_prefix("psx_freeze_dump_").empty()) << i;
            }
        }
        const auto dumps = files_with_prefix("psx_freeze_dump_");
        if (c.kind == 0) {
            EXPECT_TRUE(dumps.empty());
            continue;
        }
        ASSERT_EQ(dumps.size(), 1u);
        EXPECT_EQ(py_json(dumps[0], "(d['wedge_kind'], d['wedge_kind_name'], d['backend'], "
                                    "len(d['heartbeat_ring']), len(d['main_stack_samples']))"),
                  "(" + std::to_string(c.kind) + ", '" + wedge_kind_name(uint32_t(c.kind)) +
                      "', 'psx-runtime', 20, " + std::to_string(c.samples) + ")");
    }
}

// A starved machine (the emulation thread waiting for a CPU, or the watchdog's own ticks late)
// makes a run that still advances slow, not frozen; a run that advances nothing is frozen
// whatever the load. Clocks and counters are the script's.
TEST_F(FreezeHeartbeatTest, AStarvedRunThatStillAdvancesIsNoFreeze) {
    struct Case {
        const char* name;
        uint64_t frames_per_3_ticks; // 0: the frame counter stops
        uint64_t cycles_per_tick;
        uint64_t tick_ms; // the watchdog's clock between ticks
        uint64_t wait_ms; // of that, the emulation thread waited for a CPU
        const char* dump; // "" for none
    };
    const Case cases[] = {
        {"frames stopped, guest advancing, thread waiting half the time", 0, 1000, 100, 50, ""},
        {"frames stopped, guest advancing, ticks three times late", 0, 1000, 300, 0, ""},
        {"frames stopped, nothing advancing, thread waiting", 0, 0, 100, 50, "hard_freeze"},
        {"frames stopped, guest advancing, machine idle", 0, 1000, 100, 0, "hard_freeze"},
        {"frames slow, thread waiting half the time", 1, 1000, 100, 50, ""},
        {"frames slow, ticks late", 1, 1000, 250, 0, ""},
        {"frames slow, thread waiting a tenth", 1, 1000, 100, 10, "slow_frames"},
        {"frames slow, machine idle", 1, 1000, 100, 0, "slow_frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_machine();
        freeze_heartbeat_set_clocks(clock_ms, wait_ns);
        for (const auto& name : files_with_prefix("psx_freeze_dump_"))
            std::filesystem::remove(name);
        for (int i = 0; i < 30; ++i) {
            psx_set_frame_count(1 + c.frames_per_3_ticks * uint64_t(i / 3));
            psx_cycle_count += c.cycles_per_tick;
            g_debug_last_store_pc = uint32_t(i);
            s_clock_ms += c.tick_ms;
            s_wait_ns += c.wait_ms * 1000000u;
            freeze_heartbeat_tick();
        }
        const std::vector<std::string> kinds = dump_kinds();
        if (!*c.dump) {
            EXPECT_TRUE(kinds.empty()) << kinds[0];
        } else {
            ASSERT_EQ(kinds.size(), 1u);
            EXPECT_EQ(kinds[0], c.dump);
        }
    }
}

// While a menu holds the guest, stopped frames are no freeze, and the check starts again only
// once a whole window has run after the menu closed; once the run has halted, nothing but the
// halt's own dump is written.
TEST_F(FreezeHeartbeatTest, PausesAndAHaltAreNoFreeze) {
    freeze_heartbeat_set_clocks(clock_ms, wait_ns);
    psx_set_frame_count(50);
    auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            s_clock_ms += 100;
            freeze_heartbeat_tick();
        }
    };
    freeze_heartbeat_pause_begin();
    freeze_heartbeat_pause_begin(); // a menu inside another
    ticks(40);
    freeze_heartbeat_pause_end();
    ticks(10);
    EXPECT_TRUE(dump_kinds().empty());
    EXPECT_EQ(py_json(kHeartbeat, "(d['guest_running'], d['watchdog_ticks'])"), "(0, 50)");
    freeze_heartbeat_pause_end();
    ticks(19); // the window now reaches back into the pause
    EXPECT_TRUE(dump_kinds().empty());
    ticks(1);
    EXPECT_EQ(dump_kinds(), std::vector<std::string>{"hard_freeze"});
    EXPECT_EQ(py_json(kHeartbeat, "d['guest_running']"), "1");

    // A run that halts while slow: the halt's dump, then no slow-frames dump after it.
    reset_machine();
    for (const auto& name : files_with_prefix("psx_freeze_dump_"))
        std::filesystem::remove(name);
    freeze_heartbeat_set_clocks(clock_ms, wait_ns);
    for (int i = 0; i < 10; ++i) {
        psx_set_frame_count(1 + uint64_t(i) * 10);
        s_clock_ms += 100;
        freeze_heartbeat_tick();
    }
    g_psx_fatal_reason = "halted";
    freeze_heartbeat_fatal_dump("halted");
    for (int i = 0; i < 40; ++i) {
        psx_set_frame_count(101 + uint64_t(i) / 5);
        s_clock_ms += 100;
        freeze_heartbeat_tick();
    }
    EXPECT_EQ(dump_kinds(), std::vector<std::string>{"fatal"});
}

TEST_F(FreezeHeartbeatTest, HealthyTickRearmsTheDump) {
    int tick = 0;
    psx_set_frame_count(1); // the guest has shown its first frame
    auto run = [&](int n, bool frozen) {
        for (int i = 0; i < n; ++i, ++tick) {
            if (!frozen) psx_set_frame_count(psx_frame_count() + 10);
            g_debug_last_store_pc = uint32_t(tick);
            freeze_heartbeat_tick();
        }
    };
    run(25, true);
    EXPECT_EQ(files_with_prefix("psx_freeze_dump_").size(), 1u);
    run(5, false);
    EXPECT_EQ(files_with_prefix("psx_freeze_dump_").size(), 1u);
    run(25, true);
    // Both dumps of the same second are kept side by side.
    EXPECT_EQ(files_with_prefix("psx_freeze_dump_").size(), 2u);
}

// The window the program names for whatever drives it from outside: 0 without one, the id as
// given (all 64 bits), 0 again once it is gone; a reset forgets it.
TEST_F(FreezeHeartbeatTest, TheHeartbeatNamesTheProgramsWindow) {
    const struct {
        bool set;
        uint64_t id;
        const char* written;
    } cases[] = {{false, 0, "0"},
                 {true, 0x2A00007ull, "44040199"},
                 {true, 0x100000001ull, "4294967297"},
                 {true, 0, "0"}};
    for (const auto& c : cases) {
        if (c.set) freeze_heartbeat_set_window(c.id);
        freeze_heartbeat_tick();
        EXPECT_EQ(py_json(kHeartbeat, "d['window_id']"), c.written) << c.id;
    }
    freeze_heartbeat_set_window(7);
    freeze_heartbeat_reset();
    freeze_heartbeat_tick();
    EXPECT_EQ(py_json(kHeartbeat, "d['window_id']"), "0");
}

// A wedge that comes and goes for good (a guest waiting for ever, on a busy machine): the run
// keeps its first eight dumps and writes no more, saying so once; the first hang is named once
// on standard error with the path of its dump; a fatal end still gets its dump.
TEST_F(FreezeHeartbeatTest, DumpsAreBoundedPerRunAndTheHangIsNamedOnce) {
    int tick = 0;
    psx_set_frame_count(1);
    auto run = [&](int n, bool frozen) {
        for (int i = 0; i < n; ++i, ++tick) {
            if (!frozen) psx_set_frame_count(psx_frame_count() + 10);
            g_debug_last_store_pc = uint32_t(tick);
            freeze_heartbeat_tick();
        }
    };
    testing::internal::CaptureStderr();
    std::vector<size_t> counts;
    for (int episode = 0; episode < 12; ++episode) {
        run(25, true);
        run(5, false);
        counts.push_back(files_with_prefix("psx_freeze_dump_").size());
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(counts, (std::vector<size_t>{1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8}));
    const std::string named =
        "corvane: the guest makes no more frames (hard_freeze); freeze dump: ";
    const size_t at = err.find(named);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(named, at + 1), std::string::npos) << "named once";
    const std::string path = err.substr(at + named.size(), err.find('\n', at) - at - named.size());
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    const std::string limit = "corvane: freeze dumps: this run's 8";
    ASSERT_NE(err.find(limit), std::string::npos) << err;
    EXPECT_EQ(err.find(limit, err.find(limit) + 1), std::string::npos) << "said once";

    freeze_heartbeat_fatal_dump("test");
    EXPECT_EQ(files_with_prefix("psx_freeze_dump_").size(), 9u);
    const std::vector<std::string> kinds = dump_kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "fatal"), 1);
}

TEST_F(FreezeHeartbeatTest, HeartbeatRingOldestFirstAndFatalText) {
    struct Case {
        int ticks;
        const char* frames;
    };
    const Case cases[] = {{3, "[1, 2, 3]"}, {70, "list(range(7, 71))"}};
    for (const Case& c : cases) {
        reset_machine();
        for (int i = 1; i <= c.ticks; ++i) {
            psx_set_frame_count(uint64_t(i));
            psx_dispatcher()->current_func_addr = 0x80010000u + uint32_t(i);
            freeze_heartbeat_tick();
        }
        EXPECT_EQ(
            py_json(kHeartbeat, "[s['frame'] for s in d['ring']] == " + std::string(c.frames)),
            "True")
            << c.ticks;
        char func[16];
        std::snprintf(func, sizeof func, "0x%08X", 0x80010000u + unsigned(c.ticks));
        EXPECT_EQ(py_json(kHeartbeat, "(d['frame_count'], d['current_func'], "
                                      "d['ring'][-1]['cur_fn'], d['fatal'], len(d['scratchpad']))"),
                  "(" + std::to_string(c.ticks) + ", '" + func + "', '" + func + "', None, 2048)");
    }
    g_psx_fatal_reason = "bad\tthing \"q\" \\";
    freeze_heartbeat_tick();
    EXPECT_EQ(py_json(kHeartbeat, "d['fatal'].encode().hex()"),
              py_json(kHeartbeat, "'bad thing \"q\" \\\\'.encode().hex()"));
}

TEST_F(FreezeHeartbeatTest, WatchdogThreadDumpsStoppedFramesOnceWithTheirStack) {
    const pid_t pid = fork();
    if (pid == 0) {
        psx_set_frame_count(5);
        freeze_heartbeat_start("psx-test");
        corvane_test_spin("psx_freeze_dump_psx-test_");
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    // Every version of the heartbeat file seen while the child runs is kept and parsed below.
    std::vector<std::string> seen;
    std::string last;
    int status = 0;
    auto keep = [&](const std::string& now) {
        if (now.empty() || now == last) return;
        last = now;
        const std::string name = "seen_" + std::to_string(seen.size()) + ".json";
        std::ofstream(name, std::ios::binary) << now;
        seen.push_back(name);
    };
    const auto give_up = std::chrono::steady_clock::now() + kChildCeiling;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the heartbeat's child was still running after " << kChildCeiling.count()
                   << " minutes; killed with SIGKILL";
        }
        keep(read_file_bytes(kHeartbeat));
        usleep(20000);
    }
    ASSERT_TRUE(WIFEXITED(status));
    // The file the child left is its last tick's: the dump needed twenty samples before it, all
    // in the ring. How many versions this loop caught depends on the scheduler, not the program.
    keep(read_file_bytes(kHeartbeat));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(py_json(kHeartbeat, "len(d['ring']) >= 20 and "
                                  "all(s['frame'] == 5 for s in d['ring'])"),
              "True");
    {
        std::ofstream list("seen.json");
        list << "[";
        for (size_t i = 0; i < seen.size(); ++i)
            list << (i ? ",\"" : "\"") << seen[i] << "\"";
        list << "]";
    }
    EXPECT_EQ(py_json("seen.json", "all(json.load(open(n))['backend'] == 'psx-test' for n in d)"),
              "True");
    const auto dumps = files_with_prefix("psx_freeze_dump_psx-test_");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(py_json(dumps[0], "(d['wedge_kind_name'], d['frame_count'], d['main_stack_samples'], "
                                "any(f.get('symbol') == 'corvane_test_spin' for f in "
                                "d['main_stack']))"),
              "('hard_freeze', 5, [], True)");
}

} // namespace
