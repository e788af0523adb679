// The profiling and tuning commands over seeded state: their replies as a client reads them
// (each parsed by Python's json module), the phase ranking against Python's stable sort, the
// switch keys that only 0 and 1 move, and the translator's view.
#include "core/boundary_probe.h"
#include "core/idle_skip.h"
#include "debug/debug_commands.h"
#include "debug/debug_server_reply.h"
#include "debug/phase_sampler.h"
#include "debug/tuning_commands.h"
#include "mods/mod_runtime_session.h"
#include "mods/text_xlate_state.h"
#include "tests/debug/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Calls the profiling and tuning handlers directly, with no socket, and checks their replies
// either byte by byte or through Python's json module. A test seeds the state that a handler
// reads, calls serve, and then compares the returned text or queries reply.json, which the next
// serve overwrites. The sampler, the translator and the xprobe state are process-wide, so they are
// reset both before and after a test.
class TuningCommands : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        phase_sampler_reset();
        text_xlate::reset();
        dirty_ram_xprobe_reset();
    }
    void TearDown() override {
        // The tests pin the sampler's current second to a made-up value; going back to 0 keeps
        // that value from leaking into the next test.
        phase_sampler_fix_second(0);
        phase_sampler_reset();
        text_xlate::reset();
        dirty_ram_xprobe_reset();
        TempDirTest::TearDown();
    }
    // The whole reply as sent; reply.json holds its first line.
    static std::string serve(void (*handler)(int, const char*), const char* line) {
        // The begin and end calls bracket the handler, which returns nothing itself: what it
        // replies is collected between them. The id passed is 9, hence the "id":9 in the expected
        // replies.
        debug_server_reply_begin();
        handler(9, line);
        size_t n = 0;
        const char* text = debug_server_reply_end(&n);
        const std::string reply(text, n);
        // The unnamed stream closes at the end of this statement, so the file is complete before a
        // Python child opens it. A reply without a newline is written whole, since find then gives
        // npos.
        std::ofstream("reply.json") << reply.substr(0, reply.find('\n'));
        return reply;
    }
};

TEST_F(TuningCommands, PhaseProfileSumsTheWindowBeforeTheCurrentSecond) {
    const uint64_t now = 5000;
    // With the second pinned, the window cannot slide while the test runs, and the samples below
    // can be placed at exact distances from it.
    phase_sampler_fix_second(now);
    // Second now-1: 8 samples, 2 interpreted, 1 GPU, 4 compiled (1 in an exception), 1 other.
    const uint32_t phases[] = {1, 1, 4, 3, 3, 3, 3, 0};
    for (int i = 0; i < 8; ++i)
        phase_sampler_sample(now - 1, phases[i], i == 4, 0, 0x80010000);
    phase_sampler_sample(now - 3, 2, 0, 0x80100000, 0); // one native overlay sample
    phase_sampler_sample(now - 70, 1, 0, 0, 0);         // outside any window
    phase_sampler_sample(now, 1, 0, 0, 0);              // the current second never counts
    // A window of w covers the w seconds before now. For 2 that is 4998 and 4999, which misses the
    // native sample at 4997. A request for 100 is held to 62, reaching back to 4938: it gains the
    // native sample (2 of 9 is 0.2222) but not the one at 4930. A request for -4 is raised to 1.
    // The two totals ignore the window: 8 + 1 + 1 + 1 = 11 samples, 2 + 1 + 1 = 4 interpreted.
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        {R"({"window":2})",
         R"({"id":9,"ok":true,"window_s":2,"samples":8,"interp_samples":2,"interp_share":0.2500,)"
         R"("native_samples":0,"native_share":0.0000,"static_samples":4,"static_share":0.5000,)"
         R"("gpu_samples":1,"gpu_share":0.1250,"other_samples":1,"other_share":0.1250,)"
         R"("exc_samples":1,"exc_share":0.1250,"samples_total":11,"interp_total":4})"},
        {R"({"window":100})",
         R"({"id":9,"ok":true,"window_s":62,"samples":9,"interp_samples":2,"interp_share":0.2222,)"
         R"("native_samples":1,"native_share":0.1111,"static_samples":4,"static_share":0.4444,)"
         R"("gpu_samples":1,"gpu_share":0.1111,"other_samples":1,"other_share":0.1111,)"
         R"("exc_samples":1,"exc_share":0.1111,"samples_total":11,"interp_total":4})"},
        {R"({"window":-4})",
         R"({"id":9,"ok":true,"window_s":1,"samples":8,"interp_samples":2,"interp_share":0.2500,)"
         R"("native_samples":0,"native_share":0.0000,"static_samples":4,"static_share":0.5000,)"
         R"("gpu_samples":1,"gpu_share":0.1250,"other_samples":1,"other_share":0.1250,)"
         R"("exc_samples":1,"exc_share":0.1250,"samples_total":11,"interp_total":4})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serve(handle_phase_profile, c.request), std::string(c.reply) + "\n") << c.request;
    // An empty window must still give valid JSON: the shares print as 0.0000 instead of the result
    // of dividing by zero samples. The bare request also shows the default window of 10 seconds.
    phase_sampler_reset();
    EXPECT_EQ(
        serve(handle_phase_profile, "{}"),
        R"({"id":9,"ok":true,"window_s":10,"samples":0,"interp_samples":0,)"
        R"("interp_share":0.0000,"native_samples":0,"native_share":0.0000,"static_samples":0,)"
        R"("static_share":0.0000,"gpu_samples":0,"gpu_share":0.0000,"other_samples":0,)"
        R"("other_share":0.0000,"exc_samples":0,"exc_share":0.0000,"samples_total":0,)"
        R"("interp_total":0})"
        "\n");
}

// The ranking is Python's stable sort of the table in scan order, cut to "top": equal counts
// keep their scan order, and a tie at the cut leaves the later address out.
TEST_F(TuningCommands, PhaseHotRanksByCountKeepingScanOrderForTies) {
    phase_sampler_fix_second(100);
    // The counts add up to 33, the divisor of the shares. They hold a tie of two at 7 and a tie of
    // three at 5, so a cut can fall inside either.
    const struct {
        uint32_t addr;
        int samples;
    } seeded[] = {{0x80010000, 5}, {0x80010040, 7}, {0x80020000, 5}, {0x80030000, 7},
                  {0x80040000, 3}, {0x80050000, 5}, {0x80060000, 1}};
    for (const auto& s : seeded)
        for (int i = 0; i < s.samples; ++i)
            phase_sampler_sample(99, 3, 0, 0, s.addr);
    const PhaseHotTable* t = phase_sampler_hot(1);
    std::string scan = "[";
    // Address 0 marks an unused slot. Walking the table by slot records its own scan order, which
    // need not be the order of seeding and is what decides the ties.
    for (int i = 0; i < PHASE_HOT_SLOTS; ++i)
        if (t->addr[i] != 0)
            scan += (scan.size() > 1 ? "," : "") + std::string("[") + std::to_string(t->addr[i]) +
                    "," + std::to_string(t->count[i]) + "]";
    std::ofstream("scan.json") << scan << "]";
    // 1 cuts the tie at 7, 2 cuts cleanly after it, and 3 and 4 cut the tie at 5. 7 takes all the
    // rows, and 64 asks for more than there are.
    for (int top : {1, 2, 3, 4, 7, 64}) {
        SCOPED_TRACE(top);
        char request[64];
        std::snprintf(request, sizeof request, R"({"set":"static","top":%d})", top);
        serve(handle_phase_hot, request);
        const std::string model =
            run_command(std::string(CORVANE_PYTHON) +
                        " -c \"import json; t=json.load(open('scan.json')); "
                        "r=sorted(t, key=lambda e: -e[1])[:" +
                        std::to_string(top) +
                        "]; "
                        "print([('0x%08X' % a, c, round(c / 33, 4)) for a, c in r])\"");
        // The model still carries the newline that Python's print wrote, while py_json returns its
        // text without one, so it is added here.
        EXPECT_EQ(
            py_json("reply.json", "[(e['addr'], e['samples'], e['share']) for e in d['top']]") +
                "\n",
            model);
    }
    // A top of 0 is raised to 1, so the list has one row rather than none. The total stays at 33
    // because it counts the samples, not the rows returned.
    serve(handle_phase_hot, R"({"set":"static","top":0})");
    EXPECT_EQ(py_json("reply.json", "(d['set'], d['phase_samples_total'], len(d['top']))"),
              "('static', 33, 1)");
}

// Switch keys move their setting only for 0 and 1; the replies embed the owners' statistics.
TEST_F(TuningCommands, SwitchesAndStatisticsReplies) {
    // The switch is a process-wide global, so its value is kept here and put back once the
    // idle-skip checks are done.
    const int32_t was = g_idle_skip_enabled;
    psx_idle_skip_set(1);
    psx_idle_skip_stats()->skip_count = 12;
    psx_idle_skip_stats()->skip_cycles = 3400;
    psx_idle_skip_stats()->last_pc = 0x80012340;
    psx_idle_skip_stats()->last_quantum = 64;
    // The value 2 is neither on nor off: the request still succeeds, and the reply shows the
    // switch at the 1 set above.
    EXPECT_EQ(serve(handle_idle_skip, R"({"enable":2})"),
              R"({"id":9,"ok":true,"enabled":1,"skips":12,"cycles_skipped":3400,)"
              R"("last_pc":"0x80012340","last_quantum":64})"
              "\n");
    // A quoted "0" counts the same as a bare 0.
    serve(handle_idle_skip, R"({"enable":"0"})");
    EXPECT_EQ(g_idle_skip_enabled, 0);
    psx_idle_skip_set(was);

    // An oversized count and a kind filter on an empty ring give a normal empty reply, not an
    // error.
    EXPECT_EQ(serve(handle_starv_ring, R"({"count":99999,"kind":3})"),
              R"({"id":9,"ok":true,"total":0,"returned":0,"entries":[]})"
              "\n");
    // The warm route's reply line is followed by an empty line.
    const std::string warm = serve(handle_warm_cd_route, R"({"enable":7})");
    EXPECT_EQ(warm.substr(warm.size() - 2), "\n\n");
    EXPECT_EQ(py_json("reply.json", "(d['id'], d['ok'])"), "(9, True)");
    // Keeps a watch list in the caller's environment out of the test, so the bare request below
    // finds no targets and answers with the note.
    ScopedEnv no_watch("PSX_XPROBE_WATCH", nullptr);
    EXPECT_EQ(serve(handle_xprobe_watch, "{}"),
              R"({"id":9,"ok":true,"count":0,"watching":[],"note":"no targets watched - the )"
              R"(xprobe watched dump will be empty regardless of what the game calls; pass )"
              R"(targets=0x... to watch"})"
              "\n");
    serve(handle_xprobe_watch, R"({"targets":"0x80010000,0x80020000"})");
    EXPECT_EQ(py_json("reply.json", "(d['count'], d['watching'], 'note' in d)"),
              "(2, ['0x00010000', '0x00020000'], False)"); // kept physical
    // These replies depend on state that is not seeded here, so the check is only that the first
    // line parses and carries the id and a true ok.
    for (auto handler : {handle_data_shards, handle_vsync_query_hle, handle_lockstep,
                         handle_lockstep_func, handle_vk_perf, handle_game_options,
                         handle_stack_profile, handle_xprobe, handle_ce_profile}) {
        serve(handler, "{}");
        EXPECT_EQ(py_json("reply.json", "(d['id'], d['ok'])"), "(9, True)");
    }
    serve(handle_latency, R"({"raw":1,"count":4})");
    EXPECT_EQ(py_json("reply.json", "(type(d['summary']).__name__, type(d['frames']).__name__)"),
              "('dict', 'list')");
    // Numbers may come bare or as quoted hexadecimal: "0x10" reads back as 16. The warmup left out
    // of the request reads back as 0.
    serve(handle_xprobe_arm, R"({"frame_trip":5,"stk_kb":"0x10"})");
    EXPECT_EQ(py_json("reply.json", "(d['frame_trip'], d['stk_kb'], d['warmup'])"), "(5, 16, 0)");
}

// "xlate" embeds the translator's JSON; a reload that meets a malformed table answers an error
// that names it, and translation stays off.
TEST_F(TuningCommands, XlateAnswersStatsAndRefusesAMalformedReload) {
    // Keeps a language set in the caller's environment from competing with the "en" passed to the
    // init call below.
    ScopedEnv lang("PSX_LANG", nullptr);
    write_file("translations/a.toml", "[[entry]]\nsrc_hex = \"414243\"\nen = \"abc\"\n");
    text_xlate_init(dir().c_str(), "en");
    serve(handle_xlate, "{}");
    EXPECT_EQ(py_json("reply.json", "(d['ok'], d['xlate']['lang'], d['xlate']['apply'], "
                                    "d['xlate']['table_entries'])"),
              "(True, 'en', True, 1)");
    serve(handle_xlate, R"({"sub":"reload"})");
    EXPECT_EQ(py_json("reply.json", "(d['ok'], d['xlate'])"),
              "(True, {'reloaded': True, 'entries': 1})");
    // This is valid TOML of the wrong shape: entry holds a string where a table is expected, so
    // the failure comes from reading the entry, not from the TOML syntax.
    write_file("translations/b.toml", "glyph_label = 3\nentry = [\"x\"]\n");
    serve(handle_xlate, R"({"sub":"reload"})");
    EXPECT_EQ(
        py_json("reply.json", "(d['id'], d['ok'], d['error'])"),
        "(9, False, 'malformed translation table: " + (dir() / "translations/b.toml").string() +
            ": [error] toml::value::contains(key): bad_cast to table')");
    // One bad file costs the whole table: a.toml is unchanged and loaded before, yet its entry is
    // gone too and apply is off.
    serve(handle_xlate, R"({"sub":"stats"})");
    EXPECT_EQ(py_json("reply.json", "(d['xlate']['apply'], d['xlate']['table_entries'])"),
              "(False, 0)");
    serve(handle_xlate, R"({"sub":"todo"})");
    EXPECT_EQ(py_json("reply.json", "d['xlate']"), "[]");
}

} // namespace
