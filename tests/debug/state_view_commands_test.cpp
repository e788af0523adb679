// The movie-decoder, movie, GTE and GP1 state commands, the disc-load commands and the overlay
// dump against golden replies over seeded state; the dump's files are checked with Python's zlib.
#include "core/code_coherence.h"
#include "core/memory.h"
#include "debug/debug_cpu.h"
#include "trace/diagnostics_files.h"
#include "frontend/frontend_state.h"
#include "media/mdec.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_loader_state.h"
#include "overlay/overlay_native_state.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/exception_entry.h"
#include "core/interrupts.h"
#include "tests/debug/child_process.h"
#include "tests/debug/command_golden.h"
#include "tests/debug/command_state_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <string>

namespace {

class StateViewCommands : public DebugCommandState {
  protected:
    void SetUp() override {
        DebugCommandState::SetUp();
        mdec_init();
        g_active_config_path = nullptr;
        char tmpl[] = "/tmp/state_cmds_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        debug_diagnostics_set_dir(dir_.c_str());
    }
    void TearDown() override {
        debug_server_set_cpu(nullptr);
        g_active_config_path = nullptr;
        debug_diagnostics_set_dir(nullptr);
        std::filesystem::remove_all(dir_);
        std::fill(std::begin(code_coherence()->dirty_bitmap),
                  std::end(code_coherence()->dirty_bitmap), 0u);
        DebugCommandState::TearDown();
    }
    std::string dir_;
};

std::string state_view_error(const char* text) {
    return std::string(R"({"id":8,"ok":false,"error":")") + text + "\"}";
}

TEST_F(StateViewCommands, MovieGteAndGp1GoldenReplies) {
    expect_golden({
        {R"({"id":8,"cmd":"mdec_trace"})",
         R"({"id":8,"ok":true,"total":0,"oldest":0,"seq_lo":0,"seq_hi":0,"entries":[],)"
         R"("emitted":0})"},
        {R"({"id":8,"cmd":"mdec_trace","seq_lo":500,"seq_hi":900})",
         R"({"id":8,"ok":true,"total":0,"oldest":0,"seq_lo":500,"seq_hi":0,"entries":[],)"
         R"("emitted":0})"},
        {R"({"id":8,"cmd":"mdec_trace_clear"})", R"({"id":8,"ok":true})"},
        {R"({"id":8,"cmd":"gte_state"})", state_view_error("no cpu").c_str()},
        {R"({"id":8,"cmd":"gte_ring_dump","count":0})",
         R"({"id":8,"ok":true,"total":0,"emitted":0,"entries":[]})"},
        {R"({"id":8,"cmd":"gte_intpl_dump","offset":-5})",
         R"({"id":8,"ok":true,"total":0,"emitted":0,"offset":0,"entries":[]})"},
        {R"({"id":8,"cmd":"gte_intpl_dump","offset":7})",
         R"({"id":8,"ok":true,"total":0,"emitted":0,"offset":7,"entries":[]})"},
        {R"({"id":8,"cmd":"gte_frame_stats"})", R"({"id":8,"ok":true,"emitted":0,"frames":[]})"},
        {R"({"id":8,"cmd":"gte_latch_dump"})",
         R"({"id":8,"ok":true,"latch_total":0,"emitted":0,"entries":[]})"},
        {R"({"id":8,"cmd":"gp1_dump","count":0})",
         R"({"id":8,"ok":true,"total":0,"available":0,"entries":[],"emitted":0})"},
    });
    CPUState cpu{};
    for (int i = 0; i < 32; ++i) {
        cpu.cop2_ctrl[i] = 0xC0000000u + uint32_t(i);
        cpu.cop2_data[i] = 0xD0000000u + uint32_t(i);
    }
    debug_server_set_cpu(&cpu);
    std::string ctrl, data;
    char word[16];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(word, sizeof word, "\"0x%08X\"", 0xC0000000u + i);
        ctrl += std::string(i ? "," : "") + word;
        std::snprintf(word, sizeof word, "\"0x%08X\"", 0xD0000000u + i);
        data += std::string(i ? "," : "") + word;
    }
    const std::string gte =
        R"({"id":8,"ok":true,"gte_exec":0,"gte_ctrl":[)" + ctrl + R"(],"gte_data":[)" + data + "]}";
    expect_golden({{R"({"id":8,"cmd":"gte_state"})", gte.c_str()}});
    debug_trace_rings_release();
    EXPECT_EQ(serve_request(R"({"id":8,"cmd":"gp1_dump"})"),
              state_view_error("gp1 trace not initialized"));
}

TEST_F(StateViewCommands, MovieStateEscapesTheConfigurationPath) {
    const std::string null_path = serve_request(R"({"id":8,"cmd":"fmv_state"})");
    EXPECT_EQ(null_path.rfind(R"x({"id":8,"ok":true,"config_path":"(null)","auto_skip_fmv":)x", 0),
              0u)
        << null_path;
    g_active_config_path = "C:\\games\\\"x\"\x01.toml";
    const std::string escaped = serve_request(R"({"id":8,"cmd":"fmv_state"})");
    EXPECT_NE(escaped.find(R"("config_path":"C:\\games\\\"x\"\u0001.toml",)"), std::string::npos)
        << escaped;
    const std::string mdec = serve_request(R"({"id":8,"cmd":"mdec_state"})");
    EXPECT_NE(mdec.find(R"("dma_read_underflows":0,"trace_total":0})"), std::string::npos) << mdec;
    EXPECT_EQ(python_reads_all({null_path, escaped, mdec}), "1");
}

TEST_F(StateViewCommands, DiscLoadGoldenReplies) {
    expect_golden({
        {R"({"id":8,"cmd":"cd_overwrite"})",
         R"({"id":8,"ok":true,"overwrites":0,"first":{"prev_int":0,"new_int":0,"frame":0},)"
         R"("last":{"prev_int":0,"new_int":0,"frame":0}})"},
        {R"({"id":8,"cmd":"cdrom_instant_rate","n":12})",
         R"({"id":8,"ok":true,"instant_max_per_frame":12})"},
        {R"({"id":8,"cmd":"cdrom_instant_rate","n":0})",
         R"({"id":8,"ok":true,"instant_max_per_frame":12})"},
        {R"({"id":8,"cmd":"turbo_loads","n":1})",
         R"({"id":8,"ok":true,"enabled":1,"load_active":0,"game_started":0,"turbo_frames":0})"},
        {R"({"id":8,"cmd":"turbo_loads","n":2})",
         R"({"id":8,"ok":true,"enabled":1,"load_active":0,"game_started":0,"turbo_frames":0})"},
        {R"({"id":8,"cmd":"turbo_loads","n":0})",
         R"({"id":8,"ok":true,"enabled":0,"load_active":0,"game_started":0,"turbo_frames":0})"},
        {R"({"id":8,"cmd":"turbo_audio_sink","n":1})",
         R"({"id":8,"ok":true,"enabled":1,"active":0,"discarded_spu_frames":0})"},
        {R"({"id":8,"cmd":"turbo_audio_sink","n":0})",
         R"({"id":8,"ok":true,"enabled":0,"active":0,"discarded_spu_frames":0})"},
        {R"({"id":8,"cmd":"cd_read_log","max_entries":0})",
         R"({"id":8,"ok":true,"total":0,"count":0,"entries":[]})"},
    });
}

// Dirty pages come out as one file per run of pages, named by the CRC-32 Python computes.
TEST_F(StateViewCommands, OverlayDumpWritesRunsNamedByTheirCrc) {
    std::fill(std::begin(code_coherence()->dirty_bitmap), std::end(code_coherence()->dirty_bitmap),
              0u);
    for (uint32_t page : {0x98u, 0x99u, 0x1FFu})
        code_coherence()->dirty_bitmap[page >> 5] |= 1u << (page & 31);
    for (uint32_t i = 0; i < 3 * 4096; ++i)
        ram[0x98000 + (i < 8192 ? i : 0x1FF000 - 0x98000 + i - 8192)] = uint8_t(i * 7 + 1);
    const std::string reply = serve_request(R"({"id":8,"cmd":"overlay_dump"})");
    EXPECT_EQ(reply.rfind(R"({"id":8,"ok":true,"regions":[{"addr":"0x00098000","size":8192,)", 0),
              0u)
        << reply;
    EXPECT_NE(reply.find(R"({"addr":"0x001FF000","size":4096,"crc32":")"), std::string::npos);
    const std::string check =
        CORVANE_PYTHON " -c \"import json,sys,zlib,os\n"
                       "r=json.loads(sys.argv[1])\n"
                       "for g in r['regions']:\n"
                       "  b=open(os.path.join(sys.argv[2],'overlays',g['file']),'rb').read()\n"
                       "  assert len(b)==g['size'] and g['file']=='%08X.bin'%zlib.crc32(b)"
                       " and int(g['crc32'],16)==zlib.crc32(b), g\n"
                       "print(len(r['regions']))\" '" +
        reply + "' " + dir_;
    EXPECT_EQ(run_command(check), "2\n");
    expect_golden({
        {R"({"id":8,"cmd":"overlay_dump","lo":"0x80098000"})",
         R"({"id":8,"ok":true,"regions":[]})"},
        {R"({"id":8,"cmd":"overlay_dump","dir":"../up"})",
         state_view_error("dir must be a plain folder name").c_str()},
    });
    // Shell characters are only characters of the folder's name.
    const std::string odd =
        serve_request(R"({"id":8,"cmd":"overlay_dump","dir":"a&b;c","lo":"0x1FF000"})");
    EXPECT_EQ(odd.rfind(R"({"id":8,"ok":true,"regions":[{"addr":"0x001FF000")", 0), 0u) << odd;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ + "/a&b;c"),
                            std::filesystem::directory_iterator{}),
              1);
}

TEST_F(StateViewCommands, OverlaySwitchesGoldenReplies) {
    overlay_loader_reset();
    std::string blocked;
    char word[16];
    for (uint32_t i = 0; i < 64; ++i) {
        std::snprintf(word, sizeof word, "\"0x%08X\"", 0x00010000u + i * 4);
        blocked += std::string(i ? "," : "") + word;
    }
    for (uint32_t i = 0; i < 65; ++i) { // the 65th address is not kept
        char request[96];
        std::snprintf(request, sizeof request,
                      R"({"id":8,"cmd":"overlay_native_block","addr":"0x%08X"})",
                      0x80010000u + i * 4);
        serve_request(request);
    }
    const std::string full =
        R"({"id":8,"ok":true,"count":64,"hits":0,"blocked":[)" + blocked + "]}";
    expect_golden({
        {R"({"id":8,"cmd":"overlay_native_block"})", full.c_str()},
        {R"({"id":8,"cmd":"overlay_native_block","clear":1,"addr":"0xA0020000"})",
         R"({"id":8,"ok":true,"count":1,"hits":0,"blocked":["0x00020000"]})"},
        {R"({"id":8,"cmd":"overlay_irq_ratelimit","n":0})",
         R"({"id":8,"ok":true,"irq_suppress":1,"ratelimit":1})"},
        {R"({"id":8,"cmd":"overlay_irq_ratelimit","n":5})",
         R"({"id":8,"ok":true,"irq_suppress":1,"ratelimit":5})"},
        {R"({"id":8,"cmd":"overlay_irq_suppress_on"})", R"({"id":8,"ok":true,"irq_suppress":1})"},
        {R"({"id":8,"cmd":"overlay_irq_suppress_off"})",
         R"({"id":8,"ok":true,"irq_suppress":0,"was_suppressed":0})"},
        {R"({"id":8,"cmd":"overlay_native_event_granularity"})",
         state_view_error("missing mode (conservative|normal)").c_str()},
        {R"({"id":8,"cmd":"overlay_native_event_granularity","mode":"conservative "})",
         R"({"id":8,"ok":true,"event_granularity":"normal"})"},
        {R"({"id":8,"cmd":"overlay_native_event_granularity","mode":"conservative"})",
         R"({"id":8,"ok":true,"event_granularity":"conservative"})"},
        {R"({"id":8,"cmd":"overlay_diff_on"})", R"({"id":8,"ok":true,"diff_mode":1})"},
        {R"({"id":8,"cmd":"overlay_diff_off"})", R"({"id":8,"ok":true,"diff_mode":0})"},
        {R"({"id":8,"cmd":"overlay_native_off"})", R"({"id":8,"ok":true,"native_exec":0})"},
        {R"({"id":8,"cmd":"overlay_native_on"})", R"({"id":8,"ok":true,"native_exec":1})"},
    });
    EXPECT_EQ(g_event_step_conservative, 1);
    EXPECT_EQ(s_irq_policy.ratelimit, 0u);
    const std::string status = serve_request(R"({"id":8,"cmd":"overlay_loader_status"})");
    EXPECT_EQ(
        status.rfind(R"({"id":8,"ok":true,"active":0,"registered":0,"regions_checked":0,)", 0), 0u)
        << status;
    EXPECT_NE(status.find(R"("image_warm_loaded":0,"image_warm_pending":0})"), std::string::npos);
    EXPECT_EQ(python_reads_all({status}), "1");
    // What the loader counted, each in its own member: the dispatch's refusals by the block
    // list, the reload figures, the lazy manifests and the pair aliases.
    serve_request(R"({"id":8,"cmd":"overlay_native_block","addr":"0x80030000"})");
    EXPECT_EQ(overlay_native_blocked(0xA0030000u), 1);
    EXPECT_EQ(overlay_native_blocked(0x80030000u), 1);
    EXPECT_EQ(overlay_native_blocked(0x80030004u), 0);
    EXPECT_EQ(serve_request(R"({"id":8,"cmd":"overlay_native_block"})"),
              R"({"id":8,"ok":true,"count":2,"hits":2,"blocked":["0x00020000","0x00030000"]})");
    OverlayDispatchCounters& n = g_overlay_dispatch_counters;
    n.selfmod_blacklists = 3;
    n.last_crc = 0xCAFEF00Du;
    n.rehashes = 11;
    n.rehash_misses = 4;
    n.gen_fastpath = 1234567890123ull;
    s_alias_count = 6;
    s_lazy_man_n = 9;
    s_lazy_man_overflow = 1;
    const std::string reloads = serve_request(R"({"id":8,"cmd":"overlay_loader_status"})");
    EXPECT_NE(
        reloads.find(R"("r0_valid":0,"r0_writes_since_invalid":3,"r0_fn_lo":0,"r0_fn_hi":0,)"
                     R"("r0_crc_live":"0xCAFEF00D","reval_attempts":11,"reval_crc_miss":4,)"
                     R"("last_reval_crc":"0xCAFEF00D","gen_fastpath":1234567890123,)"
                     R"("range_links":0,"range_index_overflow":0,"lazy_manifests":9,)"
                     R"("lazy_manifest_overflow":1,"candidate_overflow":0,"pair_aliases":6,)"),
        std::string::npos)
        << reloads;
    EXPECT_EQ(python_reads_all({reloads}), "1");
    n = OverlayDispatchCounters{};
    s_alias_count = 0;
    s_lazy_man_n = 0;
    s_lazy_man_overflow = 0;
    overlay_loader_native_block_clear();
    // The interrupt-delivery decisions of native overlay code are counted by the core: two
    // queries with nothing pending show as two skips.
    exception_entry_counters_reset();
    CPUState cpu{};
    i_stat = i_mask = 0;
    psx_interrupt_delivery_needed(&cpu);
    psx_interrupt_delivery_needed(&cpu);
    const std::string counted = serve_request(R"({"id":8,"cmd":"overlay_loader_status"})");
    EXPECT_NE(counted.find(R"("irq_need_defer":0,"irq_need_delivery":0,"irq_skip_none":2,)"),
              std::string::npos)
        << counted;
    exception_entry_counters_reset();
    g_event_step_conservative = 0;
    overlay_loader_reset();
}

} // namespace
