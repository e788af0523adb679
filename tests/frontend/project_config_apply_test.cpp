#include "frontend/project_config_apply.h"
#include "tests/config/insn_words.h"
#include "tests/frontend/startup_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using config_test::hex_word;
using config_test::insn_word;

// One observed call: its name and its arguments flattened (a list gives its count, then its
// elements).
struct Call {
    std::string name;
    std::vector<uint64_t> args;
};
std::vector<Call> g_calls;

void add(Call&) {}
template <typename T, typename... R> void add(Call& c, T first, R... rest) {
    c.args.push_back(static_cast<uint64_t>(first));
    add(c, rest...);
}
template <typename... A> void rec(const char* name, A... args) {
    Call c{name, {}};
    add(c, args...);
    g_calls.push_back(c);
}
void add_list(Call& c, const uint32_t* list, uint32_t n) {
    c.args.push_back(n);
    for (uint32_t i = 0; i < n; ++i)
        c.args.push_back(list[i]);
}
void rec_list(const char* name, const uint32_t* list, uint32_t n) {
    Call c{name, {}};
    add_list(c, list, n);
    g_calls.push_back(c);
}

std::string g_xlate_base, g_xlate_language;

const ProjectSetters kRecording = {
    [](const char* base, const char* language) {
        g_xlate_base = base;
        g_xlate_language = language;
        rec("text_xlate_init");
    },
    [] { rec("psx_precise_slice_init_from_env"); },
    [](uint32_t a) { rec("psx_vsync_query_hle_add_event_horizon_site", a); },
    [](uint32_t a) { rec("psx_vsync_query_hle_add_extra_event_horizon_site", a); },
    [](int on) { rec("gpu_ws_set_auto_ui_squash", on); },
    [](int on) { rec("gpu_ws_set_full_2d", on); },
    [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g,
       uint32_t h) { rec("gpu_ws_bg2d_configure", a, b, c, d, e, f, g, h); },
    [](int on) { rec("gpu_ws_set_gte_game_mode", on); },
    [](int on) { rec("gpu_ws_set_precise_nclip", on); },
    [](uint32_t address, const uint32_t* values, uint32_t n) {
        Call c{"gpu_ws_set_gameplay_state_gate", {address}};
        add_list(c, values, n);
        g_calls.push_back(c);
    },
    [](int on) { rec("gpu_ws_set_nw_hud_corners", on); },
    [](uint32_t lo, uint32_t hi) { rec("gpu_ws_set_nw_left_hud_packet_range", lo, hi); },
    [](int on) { rec("gpu_ws_set_nw_backdrop", on); },
    [](int on) { rec("gpu_ws_set_nw_flat_backdrop", on); },
    [](int on) { rec("gpu_ws_set_nw_phase_backdrop", on); },
    [](int on, int scale) { rec("gpu_ws_set_nw_textured_edges", on, scale); },
    [](int on) { rec("gl_renderer_set_wide_fast", on); },
    [](const uint32_t* a, const uint32_t* e, uint32_t n) {
        Call c{"gpu_ws_set_signed_x_bound_sites", {}};
        add_list(c, a, n);
        add_list(c, e, n);
        g_calls.push_back(c);
    },
    [](int on) { rec("gpu_ws_set_clear_reveal", on); },
    [](int px) { rec("gpu_ws_set_cull_guard_pixels", px); },
    [](int px) { rec("gpu_ws_set_activation_guard_pixels", px); },
    [](const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb, const uint32_t* r,
       uint32_t nr) {
        Call c{"gpu_ws_set_explicit_cull_sites", {}};
        add_list(c, a, na);
        add_list(c, b, nb);
        add_list(c, r, nr);
        g_calls.push_back(c);
    },
    [](const uint32_t* a, uint32_t n) { rec_list("gpu_ws_set_slti_lower_cull_sites", a, n); },
    [](const uint32_t* a, uint32_t n) { rec_list("gpu_ws_set_negsub_cull_sites", a, n); },
    [](const uint32_t* a, uint32_t n) { rec_list("gpu_ws_set_vxrange_cull_sites", a, n); },
    [](const uint32_t* a, uint32_t n) { rec_list("gpu_ws_set_depth_cull_sites", a, n); },
    [](const uint32_t* a, uint32_t n) { rec_list("gpu_ws_set_plane_nx_sites", a, n); },
    [](const uint32_t* a, uint32_t n) { rec_list("gpu_ws_set_xclip_load_sites", a, n); },
    [](const uint32_t* a, const uint32_t* e, const uint32_t* r, uint32_t n) {
        Call c{"gpu_ws_set_cull_keep_sites", {}};
        add_list(c, a, n);
        add_list(c, e, n);
        add_list(c, r, n);
        g_calls.push_back(c);
    },
    [](const uint32_t* a, const uint32_t* e, uint32_t n) {
        Call c{"gpu_ws_set_angle_sites", {}};
        add_list(c, a, n);
        add_list(c, e, n);
        g_calls.push_back(c);
    },
    [](const uint32_t* a, const uint32_t* e, const uint32_t* cosine, const uint32_t* obj,
       const uint32_t* x, const uint32_t* z, const uint32_t* y, const uint32_t* guard, uint32_t n,
       uint32_t fwd, uint32_t type_off, uint32_t hyst, uint32_t reserve, const uint32_t* qaddr,
       const uint32_t* qcap, const uint32_t* qmask) {
        Call c{"gpu_ws_set_aspect_cone", {}};
        for (const uint32_t* l : {a, e, cosine, obj, x, z, y, guard})
            add_list(c, l, n);
        add(c, fwd, type_off, hyst, reserve);
        for (const uint32_t* l : {qaddr, qcap, qmask})
            add_list(c, l, 3);
        g_calls.push_back(c);
    },
    [](const uint32_t* a, int n) {
        rec_list("gte_ws_configure_dome_sites", a, static_cast<uint32_t>(n));
    },
    [](int x, int b) { rec("gpu_ws_set_auto_hooks", x, b); },
    [](const uint32_t* w, uint32_t nw, const uint32_t* h, uint32_t nh) {
        Call c{"gpu_ws_set_cull_imms", {}};
        add_list(c, w, nw);
        add_list(c, h, nh);
        g_calls.push_back(c);
    },
    [](const uint32_t* a, uint32_t n) { rec_list("psx_ws_set_backdrop_sites", a, n); },
    [](int32_t port2) { rec("sio_set_multitap_port", port2); },
    [](bool on) -> int32_t {
        rec("sio_set_multitap_analog", on);
        return 0;
    },
    [](bool on) { rec("sio_set_legacy_cfg", on); },
    [](bool on) { rec("sio_set_card_unstick_wanted", on); },
    [](int on) { rec("psx_hle_scheduler_set_default", on); },
};

const char kGame[] = "id = \"SLUS-00001\"\nload_address = \"0x80010000\"\n"
                     "entry_pc = \"0x80010100\"\ntext_size = \"0x88000\"\n";

std::string widescreen_tables() {
    return "[load_accel.vsync_query]\nfunc = \"0x80060000\"\ncounter_addr = \"0x80070000\"\n"
           "gpustat_ptr_addr = \"0x80070004\"\ntimer1_ptr_addr = \"0x80070008\"\n"
           "timer1_cache_addr = \"0x8007000C\"\n"
           "event_horizon_sites = [\"0x80060100\", \"0x80060200\"]\n"
           "event_horizon_extra_sites = [\"0x80060300\"]\n"
           "[localization]\nlanguage = \"de\"\n"
           "[runtime]\nhle_scheduler = false\n"
           "[controller]\nmultitap_port = 2\nmultitap_analog = false\nlegacy_pad_config = true\n"
           "[widescreen]\nnw_full_mirror = true\nnw_textured_edges = true\n"
           "nw_textured_edge_scale = 150\nnative_wide = false\n"
           "gameplay_state_addr = \"0x800A0000\"\ngameplay_state_values = [\"3\", \"7\"]\n"
           "[[widescreen.signed_x_bound]]\naddress = \"80012002\"\nexpected = \"" +
           hex_word(insn_word("lui")) +
           "\"\n"
           "[widescreen.cull]\nbias_sites = [\"1\"]\nslti_sites = [\"5\"]\nrange_sites = [\"2\"]\n"
           "screen_w_imms = []\nscreen_h_imms = [\"f0\"]\n"
           "[[widescreen.cull.keep]]\naddress = \"80040010\"\nexpected = \"" +
           hex_word(insn_word("slt")) +
           "\"\nresult = 1\n"
           "[widescreen.cull.aspect_cone]\nforward_addr = \"0x800F0002\"\nobject_type_offset = 12\n"
           "object_reg = 4\n"
           "x_reg = 5\nz_reg = 6\ny_reg = 31\nhysteresis_pixels = 8\nqueue_reserve = 2\n"
           "queue_count_addrs = [\"800F1000\", \"800F1002\", \"800F1004\"]\n"
           "queue_capacities = [3, 100, 32767]\nqueue_type_masks = [\"1\", \"6\", \"F0\"]\n"
           "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80030004\"\nexpected = \"" +
           hex_word(insn_word("slti_512")) +
           "\"\nx_reg = 9\n"
           "[widescreen.backdrop]\nx_sites = [\"80150000\"]\n"
           "[widescreen.dome]\ncall_sites = [\"80180000\"]\n";
}

class ProjectConfigApply : public StartupTest {
  protected:
    void SetUp() override {
        StartupTest::SetUp();
        g_calls.clear();
    }
    // Applies the project and returns what it printed on standard output.
    std::string apply(const std::filesystem::path& path) {
        testing::internal::CaptureStdout();
        try {
            apply_project_config(path, "corvane", kept, kRecording);
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }
    const Call* find(const std::string& name) const {
        for (const Call& c : g_calls)
            if (c.name == name) return &c;
        return nullptr;
    }
    ProjectValues kept;
};

TEST_F(ProjectConfigApply, SettersRunInTheirFixedOrder) {
    apply(write_project(kGame, widescreen_tables()));
    const std::vector<std::string> expected = {
        "text_xlate_init",
        "psx_precise_slice_init_from_env",
        "psx_vsync_query_hle_add_event_horizon_site",
        "psx_vsync_query_hle_add_event_horizon_site",
        "psx_vsync_query_hle_add_extra_event_horizon_site",
        "gpu_ws_set_auto_ui_squash",
        "gpu_ws_set_full_2d",
        "gpu_ws_bg2d_configure",
        "gpu_ws_set_gte_game_mode",
        "gpu_ws_set_precise_nclip",
        "gpu_ws_set_gameplay_state_gate",
        "gpu_ws_set_nw_hud_corners",
        "gpu_ws_set_nw_left_hud_packet_range",
        "gpu_ws_set_nw_backdrop",
        "gpu_ws_set_nw_flat_backdrop",
        "gpu_ws_set_nw_phase_backdrop",
        "gpu_ws_set_nw_textured_edges",
        "gl_renderer_set_wide_fast",
        "gpu_ws_set_signed_x_bound_sites",
        "gpu_ws_set_clear_reveal",
        "gpu_ws_set_cull_guard_pixels",
        "gpu_ws_set_activation_guard_pixels",
        "gpu_ws_set_explicit_cull_sites",
        "gpu_ws_set_slti_lower_cull_sites",
        "gpu_ws_set_negsub_cull_sites",
        "gpu_ws_set_vxrange_cull_sites",
        "gpu_ws_set_depth_cull_sites",
        "gpu_ws_set_plane_nx_sites",
        "gpu_ws_set_xclip_load_sites",
        "gpu_ws_set_cull_keep_sites",
        "gpu_ws_set_angle_sites",
        "gpu_ws_set_aspect_cone",
        "gte_ws_configure_dome_sites",
        "gpu_ws_set_auto_hooks",
        "gpu_ws_set_cull_imms",
        "psx_ws_set_backdrop_sites",
        "sio_set_card_unstick_wanted",
        "sio_set_multitap_port",
        "sio_set_multitap_analog",
        "sio_set_legacy_cfg",
        "psx_hle_scheduler_set_default",
    };
    std::vector<std::string> names;
    for (const Call& c : g_calls)
        names.push_back(c.name);
    EXPECT_EQ(names, expected);
}

TEST_F(ProjectConfigApply, SettersReceiveTheProjectsValues) {
    apply(write_project(kGame, widescreen_tables()));
    EXPECT_EQ(g_xlate_base, (dir() / "proj").string());
    EXPECT_EQ(g_xlate_language, "de");
    EXPECT_EQ(find("psx_vsync_query_hle_add_event_horizon_site")->args,
              std::vector<uint64_t>{0x80060100});
    EXPECT_EQ(find("gpu_ws_set_gameplay_state_gate")->args,
              (std::vector<uint64_t>{0x800A0000, 2, 3, 7}));
    EXPECT_EQ(find("gpu_ws_set_nw_textured_edges")->args, (std::vector<uint64_t>{1, 150}));
    EXPECT_EQ(find("gl_renderer_set_wide_fast")->args, std::vector<uint64_t>{0});
    EXPECT_EQ(g_ws_native_wide, 0);
    EXPECT_EQ(find("gpu_ws_set_signed_x_bound_sites")->args,
              (std::vector<uint64_t>{1, 0x80012002, 1, insn_word("lui")}));
    EXPECT_EQ(find("gpu_ws_set_explicit_cull_sites")->args,
              (std::vector<uint64_t>{1, 1, 1, 5, 1, 2}));
    EXPECT_EQ(find("gpu_ws_set_cull_keep_sites")->args,
              (std::vector<uint64_t>{1, 0x80040010, 1, insn_word("slt"), 1, 1}));
    // The site's own x register stays; the registers it left unset come from the table.
    const std::vector<uint64_t> cone = {1,          0x80030004, 1,          insn_word("slti_512"),
                                        1,          512,        1,          4,
                                        1,          9,          1,          6,
                                        1,          31,         1,          1,
                                        0x800F0002, 12,         8,          2,
                                        3,          0x800F1000, 0x800F1002, 0x800F1004,
                                        3,          3,          100,        32767,
                                        3,          1,          6,          0xF0};
    EXPECT_EQ(find("gpu_ws_set_aspect_cone")->args, cone);
    EXPECT_EQ(find("gpu_ws_set_cull_imms")->args, (std::vector<uint64_t>{0, 1, 0xF0}));
    EXPECT_EQ(find("psx_ws_set_backdrop_sites")->args, (std::vector<uint64_t>{1, 0x80150000}));
    EXPECT_EQ(find("sio_set_multitap_port")->args, std::vector<uint64_t>{1});
    EXPECT_EQ(find("sio_set_multitap_analog")->args, std::vector<uint64_t>{0});
    EXPECT_EQ(find("sio_set_legacy_cfg")->args, std::vector<uint64_t>{1});
    EXPECT_EQ(find("psx_hle_scheduler_set_default")->args, std::vector<uint64_t>{0});
    EXPECT_FALSE(kept.multitap_analog);
}

TEST_F(ProjectConfigApply, OptionalCallsAreLeftOutWithoutTheirLists) {
    apply(write_project(kGame, "[widescreen.cull]\nscreen_w_imms = []\nscreen_h_imms = []\n"));
    EXPECT_EQ(find("gpu_ws_set_cull_imms"), nullptr);
    EXPECT_EQ(find("psx_ws_set_backdrop_sites"), nullptr);
    EXPECT_EQ(find("sio_set_multitap_port"), nullptr);
    EXPECT_EQ(find("sio_set_multitap_analog"), nullptr);
    EXPECT_NE(find("sio_set_legacy_cfg"), nullptr);
    EXPECT_EQ(find("psx_hle_scheduler_set_default")->args, std::vector<uint64_t>{1});
    EXPECT_EQ(find("sio_set_card_unstick_wanted")->args, std::vector<uint64_t>{0});
}

// The card-wait workaround reads one game's fixed addresses, so only that game's file asks for it.
TEST_F(ProjectConfigApply, TheCardWaitWorkaroundIsAskedForByTheGame) {
    const std::string out = apply(write_project(kGame, "[runtime]\ncard_unstick = true\n"));
    EXPECT_EQ(find("sio_set_card_unstick_wanted")->args, std::vector<uint64_t>{1});
    EXPECT_NE(out.find("corvane: card_unstick requested by the game\n"), std::string::npos) << out;
}

TEST_F(ProjectConfigApply, KeptValuesAndGlobals) {
    const std::string out = apply(write_project(
        kGame + std::string("players = 5\nregion = \"NTSC-U\"\ndiscs = [\"d/one.cue\", "
                            "\"d/two.cue\"]\ndisc_crc = \"0xDEADBEEF\"\n"),
        "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"21:9\"\n"
        "require_cue = true\n"
        "[runtime]\nwindow_title = \"Fixture Window\"\nmemcard_dir = \"cards\"\n"
        "fast_boot = true\nbios_hle_keep_intro = true\nopenbios = false\ndisc_speed = \"2x\"\n"
        "turbo_audio_sink = true\n"
        "[video]\nsupersampling = 3\nantialiasing = false\nrenderer = \"software\"\n"
        "pgxp_tolerance = 1.25\nfmv_skip_end_total = 0\naspect_ratio = \"16:9\"\n"
        "offer_vulkan = true\n"
        "[controller]\np1_mode = \"digital\"\np1_device = \"pad-a\"\ndeadzone = 1000\n"
        "anti_deadzone = 7\nlock_mode = true\n"));
    EXPECT_EQ(kept.name, "Fixture");
    EXPECT_EQ(kept.id, "SLUS-00001");
    EXPECT_EQ(kept.region, "NTSC-U");
    EXPECT_EQ(g_offline_pad_count, 2);
    EXPECT_TRUE(kept.has_disc_crc);
    EXPECT_EQ(kept.disc_crc, 0xDEADBEEFu);
    ASSERT_TRUE(kept.default_disc);
    EXPECT_EQ(*kept.default_disc, dir() / "proj/d/one.cue");
    EXPECT_EQ(kept.window_title, "Fixture Window");
    ASSERT_TRUE(kept.memcard_dir);
    EXPECT_EQ(*kept.memcard_dir, dir() / "proj/cards");
    EXPECT_EQ(kept.entry_pc, 0x80010100u);
    EXPECT_EQ(kept.load_address, 0x80010000u);
    EXPECT_TRUE(kept.fast_boot && kept.bios_hle_keep_intro && kept.offer_vulkan && kept.lock_mode);
    EXPECT_FALSE(s_openbios_allowed);
    EXPECT_EQ(kept.disc_speed, "2x");
    EXPECT_EQ(kept.pad_mode[0], 2);
    EXPECT_EQ(kept.device[0], "pad-a");
    EXPECT_EQ(kept.device[1], "none");
    EXPECT_EQ(kept.deadzone, 1000);
    EXPECT_EQ(kept.explicit_deadzone, 1000);
    EXPECT_EQ(controller_anti_deadzone, 7);
    EXPECT_EQ(g_netplay_local_viewport, 1);
    EXPECT_EQ(g_netplay_local_viewport_aspect, 2);
    EXPECT_TRUE(g_netplay_disc_expect.require_full_cue);
    EXPECT_EQ(g_video_scale, 3);
    EXPECT_FALSE(g_video_aa);
    EXPECT_EQ(g_video_renderer, 0);
    EXPECT_FLOAT_EQ(g_video_pgxp_tolerance, 1.25f);
    EXPECT_EQ(g_fmv_skip_end_total, 3u); // 0 keeps the initial value
    EXPECT_EQ(g_video_aspect_num, 16);
    EXPECT_EQ(g_video_aspect_den, 9);
    EXPECT_EQ(g_turbo_audio_sink_enabled, 1);
    EXPECT_EQ(g_turbo_audio_sink_config_enabled, 1);
    EXPECT_EQ(s_picker_game_name, "Fixture");
    EXPECT_FALSE(kept.overlay_cache);
    EXPECT_NE(out.find("corvane: turbo_audio_sink enabled (opt-in)\n"), std::string::npos);
    EXPECT_NE(out.find("corvane: loaded game config " + (dir() / "proj/game.toml").string() +
                       " (Fixture, SLUS-00001)\n"),
              std::string::npos);
}

TEST_F(ProjectConfigApply, OfflinePadsFollowThePlayerCount) {
    for (const auto& [players, pads] : {std::pair{0, 1}, {1, 1}, {2, 2}, {5, 2}}) {
        g_offline_pad_count = 9;
        apply(
            write_project(kGame + std::string("players = ") + std::to_string(players) + "\n", ""));
        EXPECT_EQ(g_offline_pad_count, pads) << players;
    }
}

TEST_F(ProjectConfigApply, DeprecatedLoadAccelerationKeysAreNamed) {
    const struct {
        const char* keys;
        const char* named; // null: no line
    } cases[] = {
        {"turbo_loads = false\n", "turbo_loads"},
        {"offer_turbo_loads = true\n", "offer_turbo_loads"},
        {"turbo_loads = true\noffer_turbo_loads = false\n", "turbo_loads / offer_turbo_loads"},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const std::string out = apply(write_project(kGame, std::string("[runtime]\n") + c.keys));
        const std::string line = std::string("corvane: game.toml [runtime] ") +
                                 (c.named ? c.named : "") +
                                 " is DEPRECATED and ignored; load acceleration is off unless the "
                                 "player enables the \"Fast Loading (host pacing)\" mod. Remove "
                                 "the key from game.toml.\n";
        EXPECT_EQ(out.find(line) != std::string::npos, c.named != nullptr) << c.keys;
        EXPECT_EQ(out.find("DEPRECATED") != std::string::npos, c.named != nullptr) << c.keys;
    }
}

TEST_F(ProjectConfigApply, IdleSkipFromTheProjectOrTheEnvironment) {
    const struct {
        const char* project; // idle_skip value
        const char* env;     // null: unset
        int enabled;
        const char* line;
    } cases[] = {
        {"true", nullptr, 1, "corvane: idle_skip enabled\n"},
        {"false", nullptr, 0, "corvane: idle_skip disabled\n"},
        {"true", "0", 0, "corvane: idle_skip disabled (environment override)\n"},
        {"false", "1", 1, "corvane: idle_skip enabled (environment override)\n"},
        {"false", "yes", 1, "corvane: idle_skip enabled (environment override)\n"},
        {"true", "off", 0, "corvane: idle_skip disabled (environment override)\n"},
        {"false", "", 0, "corvane: idle_skip disabled\n"},
    };
    for (const auto& c : cases) {
        if (c.env)
            setenv("PSX_IDLE_SKIP", c.env, 1);
        else
            unsetenv("PSX_IDLE_SKIP");
        const std::string out =
            apply(write_project(kGame, std::string("[runtime]\nidle_skip = ") + c.project + "\n"));
        EXPECT_EQ(g_idle_skip_enabled, c.enabled) << c.project << " " << (c.env ? c.env : "-");
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
}

TEST_F(ProjectConfigApply, OverlayRegionFloorFromTextEndOrEnvironment) {
    const struct {
        const char* load;
        const char* size;
        const char* env;
        uint32_t floor;
    } cases[] = {
        {"0x80010000", "0x88000", nullptr, 0x98000},
        {"0x80010000", "0xF0000", nullptr, 0x100000},
        {"0x80000000", "0x10000", nullptr, 0x98000}, // end 0x10000: the initial floor stays
        {"0x80000000", "0x10001", nullptr, 0x10001},
        {"0x80010000", "0x88000", "0x80120000", 0x120000}, // segment bits masked off
        {"0x80010000", "0x88000", "0xFFFF", 0x98000},      // below 0x10000: ignored
        {"0x80010000", "0x88000", "junk", 0x98000},
        {"0x80010000", "0x1000", "0200000", 0x10000}, // octal
        {"0x80010000", "0x1000", "131072", 0x20000},
    };
    for (const auto& c : cases) {
        psx_set_overlay_region_floor(PSX_OVERLAY_REGION_FLOOR_DEFAULT);
        if (c.env)
            setenv("PSX_OVERLAY_REGION_FLOOR", c.env, 1);
        else
            unsetenv("PSX_OVERLAY_REGION_FLOOR");
        const std::string out = apply(write_project(std::string("load_address = \"") + c.load +
                                                        "\"\nentry_pc = \"0x80010000\"\n"
                                                        "text_size = \"" +
                                                        c.size + "\"\n",
                                                    ""));
        EXPECT_EQ(psx_overlay_region_floor(), c.floor) << c.load << " " << c.size;
        char line[96];
        std::snprintf(line, sizeof line, "corvane: overlay_region_floor = 0x%05X (game text end)\n",
                      c.floor);
        EXPECT_NE(out.find(line), std::string::npos) << out;
    }
}

TEST_F(ProjectConfigApply, OverlayWorkerInputsOnlyWithTheCache) {
    setenv("PSX_GL_FORCE_CPU_PRESENT", "1", 1);
    apply(write_project(kGame, "[runtime]\noverlay_cache = true\noverlay_backend = \"tcc\"\n"
                               "overlay_native_block = [\"0x80100000\"]\n"
                               "overlay_autocompile_cmd = \"python x.py\"\n"));
    EXPECT_TRUE(g_gl_fbo_present);
    EXPECT_TRUE(kept.overlay_cache);
    EXPECT_EQ(kept.overlay.project_root, dir() / "proj");
    EXPECT_EQ(kept.overlay.game_id, "SLUS-00001");
    EXPECT_EQ(kept.overlay.backend, "tcc");
    EXPECT_EQ(kept.overlay.native_block, std::vector<uint32_t>{0x80100000});
    EXPECT_TRUE(kept.overlay.has_autocompile_cmd);
    EXPECT_EQ(kept.overlay.argv0, "corvane");
    EXPECT_NE(kept.overlay.config_hash, 0u);
}

TEST_F(ProjectConfigApply, ALoadFailureCallsNoSetter) {
    write_file("proj/.gitignore", "");
    write_file("proj/game.toml", "[game\nname = ");
    EXPECT_THROW(apply(dir() / "proj/game.toml"), std::exception);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_THROW(apply(dir() / "proj/missing.toml"), std::exception);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(s_picker_game_name, "Corvane");
}

} // namespace
