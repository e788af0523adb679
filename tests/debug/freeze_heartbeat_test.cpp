// The freeze watchdog: wedge classes from scripted machine counters (ticks run directly), the
// heartbeat file's ring, and the real watchdog thread against a machine whose frames stop.
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/exception_entry.h"
#include "core/cpu/generated_contract.h"
#include "trace/fatal_halt.h"
#include "debug/freeze_heartbeat.h"
#include "core/session_values.h"
#include "tests/debug/child_process.h"
#include "tests/support/temp_dir.h"

#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

// The stopped machine's main loop: waits for the watchdog's dump (the bound, five minutes, only
// ends a broken run), then half a second more, in which no second dump may come. Sleeping keeps
// a loaded machine's cores free for the watchdog; the stack sample still finds this function
// below the sleep.
extern "C" __attribute__((noinline)) void corvane_test_spin(const char* dump_prefix) {
    bool seen = false;
    for (int waited = 0; waited < 30000 && !seen; ++waited) {
        for (const auto& e : std::filesystem::directory_iterator("."))
            seen = seen || e.path().filename().string().rfind(dump_prefix, 0) == 0;
        usleep(10000);
    }
    usleep(500000);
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
        g_psx_fatal_reason = nullptr;
    }
};

struct Script {
    uint64_t frame;
    uint64_t reentry;
    uint32_t store_pc;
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
    while (waitpid(pid, &status, WNOHANG) == 0) {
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
