#include "frontend/project_config_apply.h"

#include "config/codegen_config_hash.h"
#include "config/game_config.h"
#include "core/idle_skip.h"
#include "config/env_switch.h"
#include "frontend/frontend_state.h"
#include "core/session_values.h"
#include "frontend/startup_env.h"

#include <cstdio>
#include <cstdlib>

namespace {

using CorvaneV4::GameConfig;
using List = std::vector<uint32_t>;

uint32_t count_of(const List& l) {
    return static_cast<uint32_t>(l.size());
}

void keep_values(const GameConfig& cfg, ProjectValues& kept) {
    const CorvaneV4::RuntimeConfig& rt = cfg.runtime;
    kept.name = cfg.name;
    kept.id = cfg.id;
    kept.region = cfg.region;
    kept.players = cfg.players;
    g_offline_pad_count = cfg.players >= 2 ? 2 : 1;
    kept.has_disc_crc = cfg.has_disc_crc;
    kept.disc_crc = cfg.disc_crc;
    g_netplay_disc_expect.require_full_cue = cfg.require_cue;
    g_netplay_disc_expect.track_count = cfg.required_tracks;
    g_netplay_disc_expect.check_leadout = cfg.has_required_leadout_lba;
    g_netplay_disc_expect.leadout_lba = cfg.required_leadout_lba;
    g_netplay_disc_expect.toc_sha256 = cfg.required_disc_fp;
    g_netplay_local_viewport = cfg.local_viewport == "vertical_split" ? 1 : 0;
    const std::string& aspect = cfg.local_viewport_aspect;
    g_netplay_local_viewport_aspect = aspect == "16:9"       ? 1
                                      : aspect == "21:9"     ? 2
                                      : aspect == "adaptive" ? 3
                                                             : 0;
    if (!cfg.discs.empty()) kept.default_disc = cfg.discs.front();
    if (rt.has_memcard_dir) kept.memcard_dir = rt.memcard_dir;
    if (rt.has_window_title) kept.window_title = rt.window_title;
}

// Keys that no longer do anything are named so that the project's author removes them.
void report_deprecated_keys(const CorvaneV4::RuntimeConfig& rt) {
    if (!rt.has_turbo_loads && !rt.has_offer_turbo_loads) return;
    std::printf("corvane: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration "
                "is off unless the player enables the \"Fast Loading (host pacing)\" mod. Remove "
                "the key from game.toml.\n",
                rt.has_turbo_loads ? "turbo_loads" : "",
                rt.has_turbo_loads && rt.has_offer_turbo_loads ? " / " : "",
                rt.has_offer_turbo_loads ? "offer_turbo_loads" : "");
}

void apply_idle_skip(const CorvaneV4::RuntimeConfig& rt) {
    const char* v = psx_env_live("PSX_IDLE_SKIP");
    psx_idle_skip_set(psx_switch_truth(v, rt.idle_skip ? 1 : 0));
    // The switch may come from a [switches] table as well as from the environment.
    const char* why = !(v && *v) ? ""
                      : psx_switch_state("PSX_IDLE_SKIP").layer == PSX_SWITCH_ENVIRONMENT
                          ? " (environment override)"
                          : " ([switches] override)";
    std::printf("corvane: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled", why);
}

void apply_presentation(const GameConfig& cfg) {
    const CorvaneV4::RuntimeConfig& rt = cfg.runtime;
    g_video_scale = rt.supersampling;
    g_video_aa = rt.antialiasing;
    g_video_texfilter = rt.texture_filtering ? 1 : 0;
    g_video_fmv_filter = rt.fmv_filter;
    g_video_geometry_correction = rt.geometry_correction ? 1 : 0;
    g_video_perspective_texturing = rt.perspective_texturing ? 1 : 0;
    g_video_pgxp_cpu_mode = rt.pgxp_cpu_mode ? 1 : 0;
    g_video_pgxp_tolerance = static_cast<float>(rt.pgxp_tolerance);
    g_video_renderer = rt.renderer;
    g_video_screen = rt.crt_filter;
    g_video_aspect_num = rt.aspect_w;
    g_video_aspect_den = rt.aspect_h;
    g_low_latency_input = rt.low_latency_input ? 1 : 0;
    g_video_vsync = rt.vsync;
    g_frame_interpolation = rt.frame_interpolation ? 1 : 0;
    g_frame_interpolation_fps = rt.frame_interpolation_fps;
    g_fmv_skip_total_table = rt.fmv_skip_total_table;
    g_fmv_skip_movie_id = rt.fmv_skip_movie_id;
    if (rt.fmv_skip_end_total != 0) g_fmv_skip_end_total = rt.fmv_skip_end_total;
    g_fmv_skip_no_xa = rt.fmv_skip_no_xa ? 1 : 0;
    g_fmv_skip_no_xa_hold = rt.fmv_skip_no_xa_hold;
    g_ws_anchor_addr = cfg.sprite_anchor_addr;
    g_ws_hud_sprt = cfg.hud_sprt_squash;
}

void apply_cull_sites(const GameConfig& cfg, const ProjectSetters& s) {
    s.ws_set_explicit_cull_sites(cfg.cull_bias_sites.data(), count_of(cfg.cull_bias_sites),
                                 cfg.cull_slti_sites.data(), count_of(cfg.cull_slti_sites),
                                 cfg.cull_range_sites.data(), count_of(cfg.cull_range_sites));
    s.ws_set_slti_lower_cull_sites(cfg.cull_slti_lower_sites.data(),
                                   count_of(cfg.cull_slti_lower_sites));
    s.ws_set_negsub_cull_sites(cfg.cull_negsub_sites.data(), count_of(cfg.cull_negsub_sites));
    s.ws_set_vxrange_cull_sites(cfg.cull_vxrange_sites.data(), count_of(cfg.cull_vxrange_sites));
    s.ws_set_depth_cull_sites(cfg.cull_depth_sites.data(), count_of(cfg.cull_depth_sites));
    s.ws_set_plane_nx_sites(cfg.cull_plane_nx_sites.data(), count_of(cfg.cull_plane_nx_sites));
    s.ws_set_xclip_load_sites(cfg.cull_xclip_load_sites.data(),
                              count_of(cfg.cull_xclip_load_sites));
    List addr, expected, result;
    for (const auto& k : cfg.cull_keep_sites) {
        addr.push_back(k.address);
        expected.push_back(k.expected);
        result.push_back(k.result);
    }
    s.ws_set_cull_keep_sites(addr.data(), expected.data(), result.data(), count_of(addr));
    addr.clear();
    expected.clear();
    for (const auto& a : cfg.cull_angle_sites) {
        addr.push_back(a.address);
        expected.push_back(a.expected);
    }
    s.ws_set_angle_sites(addr.data(), expected.data(), count_of(addr));
}

void apply_aspect_cone(const GameConfig& cfg, const ProjectSetters& s) {
    // A site's register left unset (0xFFFFFFFF) takes the table-wide register.
    const auto reg = [](uint32_t site, uint32_t table) {
        return site == 0xFFFFFFFF ? table : site;
    };
    List addr, expected, cosine, object, x, z, y, guard;
    for (const auto& c : cfg.aspect_cone_sites) {
        addr.push_back(c.address);
        expected.push_back(c.expected);
        cosine.push_back(c.cosine_threshold);
        object.push_back(reg(c.object_reg, cfg.aspect_cone_object_reg));
        x.push_back(reg(c.x_reg, cfg.aspect_cone_x_reg));
        z.push_back(reg(c.z_reg, cfg.aspect_cone_z_reg));
        y.push_back(reg(c.y_reg, cfg.aspect_cone_y_reg));
        guard.push_back(c.queue_guard ? 1 : 0);
    }
    s.ws_set_aspect_cone(
        addr.data(), expected.data(), cosine.data(), object.data(), x.data(), z.data(), y.data(),
        guard.data(), count_of(addr), cfg.aspect_cone_forward_addr,
        cfg.aspect_cone_object_type_offset, cfg.aspect_cone_hysteresis_pixels,
        cfg.aspect_cone_queue_reserve, cfg.aspect_cone_queue_count_addrs.data(),
        cfg.aspect_cone_queue_capacities.data(), cfg.aspect_cone_queue_type_masks.data());
}

void apply_widescreen(const GameConfig& cfg, ProjectValues& kept, const ProjectSetters& s) {
    s.ws_set_auto_ui_squash(cfg.auto_ui_squash);
    s.ws_set_full_2d(cfg.full_2d);
    s.ws_bg2d_configure(cfg.bg2d_layer_base, cfg.bg2d_ring_base, cfg.bg2d_map_size_addr,
                        cfg.bg2d_layer_stride_addr, cfg.bg2d_ring_cols, cfg.bg2d_layer_count,
                        cfg.bg2d_layer_struct_stride, cfg.bg2d_packet_cap);
    s.ws_set_gte_game_mode(cfg.gte_game_mode);
    s.ws_set_precise_nclip(cfg.precise_nclip);
    s.ws_set_gameplay_state_gate(cfg.gameplay_state_addr, cfg.gameplay_state_values.data(),
                                 count_of(cfg.gameplay_state_values));
    g_ws_native_wide = cfg.native_wide ? 1 : 0;
    s.ws_set_nw_hud_corners(cfg.native_wide_hud_corners);
    s.ws_set_nw_left_hud_packet_range(cfg.native_wide_left_hud_packet_lo,
                                      cfg.native_wide_left_hud_packet_hi);
    s.ws_set_nw_backdrop(cfg.native_wide_backdrop);
    s.ws_set_nw_flat_backdrop(cfg.native_wide_flat_backdrop);
    s.ws_set_nw_phase_backdrop(cfg.native_wide_phase_backdrop);
    s.ws_set_nw_textured_edges(cfg.native_wide_textured_edges, cfg.native_wide_textured_edge_scale);
    s.gl_set_wide_fast(!cfg.native_wide_full_mirror);
    List addr, expected;
    for (const auto& b : cfg.signed_x_bound_sites) {
        addr.push_back(b.address);
        expected.push_back(b.expected);
    }
    s.ws_set_signed_x_bound_sites(addr.data(), expected.data(), count_of(addr));
    s.ws_set_clear_reveal(cfg.clear_reveal);
    s.ws_set_cull_guard_pixels(static_cast<int>(cfg.cull_guard_pixels));
    s.ws_set_activation_guard_pixels(static_cast<int>(cfg.cull_activation_guard_pixels));
    apply_cull_sites(cfg, s);
    apply_aspect_cone(cfg, s);
    s.gte_configure_dome_sites(cfg.dome_call_sites.data(),
                               static_cast<int>(cfg.dome_call_sites.size()));
    s.ws_set_auto_hooks(cfg.cull_auto_screen_x, cfg.cull_auto_backdrop);
    if (!cfg.cull_screen_w_imms.empty() || !cfg.cull_screen_h_imms.empty())
        s.ws_set_cull_imms(cfg.cull_screen_w_imms.data(), count_of(cfg.cull_screen_w_imms),
                           cfg.cull_screen_h_imms.data(), count_of(cfg.cull_screen_h_imms));
    kept.offer_vulkan = cfg.offer_vulkan;
    if (!cfg.backdrop_x_sites.empty())
        s.ws_set_backdrop_sites(cfg.backdrop_x_sites.data(), count_of(cfg.backdrop_x_sites));
}

void keep_controller(const CorvaneV4::RuntimeConfig& rt, ProjectValues& kept) {
    g_audio_spu_hq = rt.spu_hq;
    g_auto_skip_fmv = rt.auto_skip_fmv ? 1 : 0;
    if (rt.has_pad_modes) {
        kept.pad_mode[0] = rt.p1_mode;
        kept.pad_mode[1] = rt.p2_mode;
    }
    if (rt.has_p1_device) kept.device[0] = rt.p1_device;
    if (rt.has_p2_device) kept.device[1] = rt.p2_device;
    if (rt.has_deadzone) kept.deadzone = kept.explicit_deadzone = static_cast<int32_t>(rt.deadzone);
    if (rt.has_anti_deadzone) controller_anti_deadzone = static_cast<int32_t>(rt.anti_deadzone);
    kept.lock_mode = rt.lock_mode;
    kept.lock_device = rt.lock_device;
}

void apply_overlay_region_floor(const GameConfig& cfg) {
    const uint32_t end = (cfg.load_address + cfg.text_size) & 0x1FFFFFFF;
    if (end >= 0x10001) psx_set_overlay_region_floor(end);
    if (const char* v = psx_env_live("PSX_OVERLAY_REGION_FLOOR"); v && v[0]) {
        const uint32_t floor = static_cast<uint32_t>(std::strtoul(v, nullptr, 0)) & 0x1FFFFFFF;
        if (floor >= 0x10000) psx_set_overlay_region_floor(floor);
    }
    std::printf("corvane: overlay_region_floor = 0x%05X (game text end)\n",
                psx_overlay_region_floor());
}

void keep_overlay_inputs(const GameConfig& cfg, const char* argv0, ProjectValues& kept) {
    const CorvaneV4::RuntimeConfig& rt = cfg.runtime;
    kept.overlay_cache = rt.overlay_cache;
    if (!rt.overlay_cache) return;
    OverlayWorkerInputs& in = kept.overlay;
    in.argv0 = argv0 ? argv0 : "";
    in.project_root = cfg.project_root;
    in.game_id = cfg.id;
    in.native_block = rt.overlay_native_block;
    in.config_hash = CorvaneV4::overlay_codegen_config_hash(cfg);
    in.backend = rt.overlay_backend;
    in.has_autocompile_cmd = rt.has_overlay_autocompile_cmd;
    in.autocompile_cmd = rt.overlay_autocompile_cmd;
    in.has_autocompile_cmd_tcc = rt.has_overlay_autocompile_cmd_tcc;
    in.autocompile_cmd_tcc = rt.overlay_autocompile_cmd_tcc;
    in.capture_history = rt.overlay_capture_history;
    in.capture_persist_dir = rt.overlay_capture_persist_dir;
    in.config_path = cfg.config_path.string();
}

} // namespace

void apply_project_config(const std::filesystem::path& path, const char* argv0, ProjectValues& kept,
                          const ProjectSetters& s) {
    const GameConfig cfg = CorvaneV4::load_game_config(path);
    const CorvaneV4::RuntimeConfig& rt = cfg.runtime;
    keep_values(cfg, kept);
    s.text_xlate_init(cfg.project_root.string().c_str(), rt.language.c_str());
    kept.language = rt.language;
    kept.languages = rt.languages;
    if (rt.has_disc_speed) kept.disc_speed = rt.disc_speed;
    kept.instant_max_per_frame = rt.has_instant_max_per_frame ? rt.instant_max_per_frame : 0;
    kept.warm_cd_routes = rt.warm_cd_routes;
    report_deprecated_keys(rt);
    if (rt.turbo_audio_sink) {
        g_turbo_audio_sink_config_enabled = g_turbo_audio_sink_enabled = 1;
        std::printf("corvane: turbo_audio_sink enabled (opt-in)\n");
    }
    apply_idle_skip(rt);
    s.precise_slice_init_from_env();
    for (uint32_t site : cfg.event_horizon_sites)
        s.add_event_horizon_site(site);
    for (uint32_t site : cfg.event_horizon_extra_sites)
        s.add_extra_event_horizon_site(site);
    apply_presentation(cfg);
    apply_widescreen(cfg, kept, s);
    keep_controller(rt, kept);
    s.sio_set_card_unstick_wanted(rt.card_unstick);
    if (rt.card_unstick) std::printf("corvane: card_unstick requested by the game\n");
    if (rt.has_multitap_port) s.sio_set_multitap_port(rt.multitap_port == 2 ? 1 : 0);
    if (rt.has_multitap_analog) {
        kept.multitap_analog = rt.multitap_analog;
        s.sio_set_multitap_analog(rt.multitap_analog);
    }
    s.sio_set_legacy_cfg(rt.legacy_pad_config);
    if (startup_switch_on("PSX_GL_FORCE_CPU_PRESENT")) g_gl_fbo_present = true;
    kept.entry_pc = cfg.entry_pc;
    kept.fast_boot = rt.fast_boot;
    kept.bios_hle = rt.bios_hle;
    kept.bios_hle_keep_intro = rt.bios_hle_keep_intro;
    s_openbios_allowed = rt.openbios;
    kept.exe = cfg.exe.string();
    kept.load_address = cfg.load_address;
    s.hle_scheduler_set_default(rt.hle_scheduler);
    apply_overlay_region_floor(cfg);
    keep_overlay_inputs(cfg, argv0, kept);
    std::printf("corvane: loaded game config %s (%s, %s)\n", path.string().c_str(),
                cfg.name.c_str(), cfg.id.c_str());
    if (!kept.name.empty()) s_picker_game_name = kept.name;
}
