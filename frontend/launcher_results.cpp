#include "frontend/launcher_results.h"

#include "config/game_toml_edit.h"
#include "core/bios_module.h"
#include "frontend/cached_paths.h"
#include "frontend/disc_launch_path.h"
#include "frontend/frontend_state.h"
#include "frontend/project_config_apply.h"
#include "frontend/user_settings_apply.h"
#include "input/sio.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;
using CorvaneV4::UserSettings;

LauncherResult launcher_result_from_code(int code) {
    switch (code) {
    case kLauncherPlay:
    case kLauncherClosed:
    case kLauncherRelaunch:
        return static_cast<LauncherResult>(code);
    default:
        return kLauncherNoWindow;
    }
}

std::string normalize_launcher_device(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    std::string out = text.substr(b, e - b);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// A text field of the launcher's record, read up to its end even when no NUL ends it.
template <size_t N> std::string text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

int32_t deadzone_from_percent(int32_t percent) {
    return percent * 32767 / 100;
}

void copy_player(const RecompLauncherCSettings& a, int p, UserSettings& r) {
    std::string& device = r.pad_device[p];
    int32_t mode = a.pad_mode[p];
    if (a.player_source[p] == 0) {
        device = "none";
    } else if (a.player_source[p] == 1) {
        device = "keyboard";
        mode = CorvaneV4::kPadModeDigital; // a keyboard has no sticks
    } else if (const std::string guid = text(a.pad_guid[p]); !guid.empty()) {
        device = guid;
    } else {
        const std::string n = normalize_launcher_device(device);
        if (n.empty() || n == "none" || n == "keyboard") device = "gamepad";
    }
    r.has_pad_device[p] = true;
    r.pad_mode[p] = mode;
    r.has_pad_mode[p] = true;
    r.pad_deadzone[p] = deadzone_from_percent(a.deadzone_pct[p]);
    r.has_pad_deadzone[p] = true;
}

void copy_bios(const RecompLauncherCSettings& a, const char* argv0, UserSettings& r) {
    const bool player_may_choose = psx_bios_has_selectable() || psx_bios_registry_count == 0;
    const std::string chosen = text(a.bios_path);
    if (!player_may_choose || chosen.empty()) {
        r.has_bios_path = false;
        r.bios_path.clear();
        return;
    }
    const fs::path resolved = resolve_bios_path(chosen, argv0);
    std::error_code ec;
    if (!resolved.empty() && fs::exists(resolved, ec)) {
        fs::path canonical = fs::weakly_canonical(resolved, ec);
        r.bios_path = ec ? fs::absolute(resolved, ec) : canonical;
    } else {
        r.bios_path = chosen;
    }
    r.has_bios_path = true;
}

// Whether the launcher's BIOS is the file `text` names, however either is spelt.
bool same_bios(const fs::path& chosen, const std::string& text, const char* argv0) {
    const fs::path named = resolve_bios_path(text, argv0);
    std::error_code ec;
    if (fs::exists(chosen, ec) && fs::exists(named, ec)) return fs::equivalent(chosen, named, ec);
    return chosen == fs::path(text) || chosen == named;
}

// The lobby's request. Its unnamed words carry, in order, the input player, then the delay and
// prediction, then the two transport flags; `flag` is the rollback mode.
void copy_netplay(const RecompLauncherCSettings& a, PsxNetplayConfig* net) {
    const RecompLauncherCNetplayRequest& q = a.netplay_request;
    if (!q.active || !net) {
        g_netplay_from_lobby = 0;
        return;
    }
    net->enabled = 1;
    net->local_slot = q.slot;
    net->input_player = q.reserved0;
    net->session_id = static_cast<uint32_t>(q.session);
    net->input_delay = q.reserved1[0];
    net->prediction = q.reserved1[1];
    net->force_turn = q.reserved2[0] ? 1 : 0;
    net->transport = q.reserved2[1] ? 2 : 0;
    net->mode = q.flag ? 1 : 0;
    net->input_mask = static_cast<uint32_t>(q.mask);
    std::snprintf(net->bind, sizeof net->bind, "%s", text(q.bind).c_str());
    std::snprintf(net->peer, sizeof net->peer, "%s", text(q.peer).c_str());
    net->slot_count = 2;
    g_netplay_from_lobby = 1;
    std::printf("corvane: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s "
                "session=%u\n",
                net->local_slot, net->slot_count, net->input_mask, net->bind, net->peer,
                net->session_id);
    std::fflush(stdout);
}

void copy_record(const RecompLauncherCSettings& a, const std::string& disc,
                 const ProjectValues& project, UserSettings& r) {
    r.has_player_name = true;
    r.player_name = text(a.player_name);
    if (!disc.empty()) {
        r.has_disc_path = true;
        r.disc_path = disc;
    }
    r.has_fullscreen = true;
    r.fullscreen = a.fullscreen;
    r.has_skip_launcher = true;
    r.skip_launcher = a.skip_launcher != 0;
    r.has_aspect_ratio = true;
    r.aspect_w = a.aspect == 2 ? 21 : a.aspect == 1 ? 16 : 4;
    r.aspect_h = a.aspect == 2 || a.aspect == 1 ? 9 : 3;
    r.has_texture_filtering = true;
    r.texture_filtering = a.texture_filtering ? 1 : 0;
    r.has_fmv_filter = true;
    r.fmv_filter = a.fmv_filter >= 1 && a.fmv_filter <= 4 ? a.fmv_filter - 1 : 0;
    copy_player(a, 0, r);
    copy_player(a, 1, r);
    r.has_deadzone = true;
    r.deadzone = r.pad_deadzone[0];
    r.has_window_width = true;
    r.window_width = a.window_width;
    r.has_renderer = true;
    r.renderer = a.renderer;
    r.has_supersampling = true;
    r.supersampling = a.supersampling;
    r.has_antialiasing = true;
    r.antialiasing = a.antialiasing != 0;
    r.has_geometry_correction = true;
    r.geometry_correction = a.geometry_correction != 0;
    r.has_perspective_texturing = true;
    r.perspective_texturing = a.perspective_texturing != 0;
    r.has_crt_filter = true;
    r.crt_filter = a.crt_filter;
    r.has_frame_interpolation = true;
    r.frame_interpolation = a.frame_interpolation != 0;
    r.has_frame_interpolation_fps = true;
    r.frame_interpolation_fps = a.frame_interpolation_fps;
    r.has_frequency = true;
    r.frequency = a.frequency;
    r.has_spu_hq = true;
    r.spu_hq = a.spu_hq != 0;
    r.has_rewind_depth = true;
    r.rewind_depth = a.rewind_depth > 0 ? a.rewind_depth : 50;
    r.has_rewind_interval = true;
    r.rewind_interval = a.rewind_interval > 0 ? a.rewind_interval : 15;
    r.has_rewind_pad = true;
    // The host's two shortcuts are the first two assist pad bindings.
    r.rewind_pad = checked_pad_code(a.assist_pad_bind[0], 1272);
    r.has_save_state_menu_pad = true;
    r.save_state_menu_pad = checked_pad_code(a.assist_pad_bind[1], 2040);
    // Owned by mods now: carried, never saved.
    r.auto_skip_fmv = a.auto_skip_fmv != 0;
    r.turbo_loads = a.turbo_loads != 0;
    r.has_enable1 = r.has_enable2 = r.has_multitap = true;
    r.enable1 = a.memcard_enabled[0] != 0;
    r.enable2 = a.memcard_enabled[1] != 0;
    r.multitap = a.multitap != 0;
    if (const std::string card = text(a.memcard_path[0]); !card.empty()) {
        r.has_card1 = true;
        r.card1 = card;
    }
    if (const std::string card = text(a.memcard_path[1]); !card.empty()) {
        r.has_card2 = true;
        r.card2 = card;
    }
    if (a.language >= 0 && static_cast<size_t>(a.language) < project.languages.size()) {
        r.has_language = true;
        r.language = project.languages[static_cast<size_t>(a.language)].code;
    }
}

void apply_record_globals(const UserSettings& r) {
    g_fullscreen = r.fullscreen;
    g_video_aspect_num = r.aspect_w;
    g_video_aspect_den = r.aspect_h;
    g_video_texfilter = r.texture_filtering;
    g_video_fmv_filter = r.fmv_filter;
    g_video_renderer = r.renderer;
    g_video_scale = r.supersampling;
    g_video_aa = r.antialiasing;
    g_video_geometry_correction = r.geometry_correction;
    g_video_perspective_texturing = r.perspective_texturing;
    g_video_screen = r.crt_filter;
    g_frame_interpolation = r.frame_interpolation;
    g_frame_interpolation_fps = r.frame_interpolation_fps;
    g_audio_freq = r.frequency;
    g_audio_spu_hq = r.spu_hq;
    g_rewind_depth = r.has_rewind_depth ? r.rewind_depth : 50;
    g_rewind_interval = r.has_rewind_interval ? r.rewind_interval : 15;
    g_hotkey_pad_rewind = r.has_rewind_pad ? r.rewind_pad : 1272;
    g_hotkey_pad_save_state_menu = r.has_save_state_menu_pad ? r.save_state_menu_pad : 2040;
    g_auto_skip_fmv = 0;
    g_turbo_loads_enabled = 0;
    g_video_win_w = r.window_width;
}

} // namespace

UserSettings seed_settings_record(const SessionValues& s) {
    UserSettings r;
    r.has_renderer = true;
    r.renderer = g_video_renderer;
    r.has_supersampling = true;
    r.supersampling = g_video_scale;
    r.has_window_width = true;
    r.window_width = g_video_win_w;
    r.has_antialiasing = true;
    r.antialiasing = g_video_aa;
    r.has_texture_filtering = true;
    r.texture_filtering = g_video_texfilter;
    r.has_fmv_filter = true;
    r.fmv_filter = g_video_fmv_filter;
    r.has_geometry_correction = true;
    r.geometry_correction = g_video_geometry_correction != 0;
    r.has_perspective_texturing = true;
    r.perspective_texturing = g_video_perspective_texturing != 0;
    r.has_crt_filter = true;
    r.crt_filter = g_video_screen;
    r.has_fast_boot = true;
    r.fast_boot = s.fast_boot;
    r.has_bios_hle = true;
    r.bios_hle = s.bios_hle;
    r.has_fullscreen = true;
    r.fullscreen = g_fullscreen;
    r.has_frame_interpolation = true;
    r.frame_interpolation = g_frame_interpolation != 0;
    r.has_frame_interpolation_fps = true;
    r.frame_interpolation_fps = g_frame_interpolation_fps;
    r.has_aspect_ratio = true;
    r.aspect_w = g_video_aspect_num;
    r.aspect_h = g_video_aspect_den;
    r.has_rewind_depth = true;
    r.rewind_depth = g_rewind_depth;
    r.has_rewind_interval = true;
    r.rewind_interval = g_rewind_interval;
    r.has_frequency = true;
    r.frequency = g_audio_freq;
    r.has_spu_hq = true;
    r.spu_hq = g_audio_spu_hq;
    r.has_rewind_pad = true;
    r.rewind_pad = g_hotkey_pad_rewind;
    r.has_save_state_menu_pad = true;
    r.save_state_menu_pad = g_hotkey_pad_save_state_menu;
    r.has_skip_launcher = true;
    r.skip_launcher = s.skip_launcher;
    r.has_player_name = !s.player_name.empty();
    r.player_name = s.player_name;
    r.has_lobby_url = !s.lobby_url.empty();
    r.lobby_url = s.lobby_url;
    if (s.bios_selected && !s.bios_path.empty()) {
        r.has_bios_path = true;
        r.bios_path = s.bios_path;
    }
    if (s.disc_path) {
        r.has_disc_path = true;
        r.disc_path = *s.disc_path;
    }
    r.has_memcard_dir = true;
    r.memcard_dir = s.memcard_dir.value_or(fs::path());
    r.has_enable1 = r.has_enable2 = true;
    r.enable1 = s.card_enabled[0];
    r.enable2 = s.card_enabled[1];
    r.has_card1 = !s.card[0].empty();
    r.card1 = s.card[0];
    r.has_card2 = !s.card[1].empty();
    r.card2 = s.card[1];
    r.has_multitap = r.has_multitap_analog = true;
    r.multitap = s.multitap;
    r.multitap_analog = s.multitap_analog;
    for (int p = 0; p < 2; ++p) {
        r.has_pad_device[p] = r.has_pad_mode[p] = r.has_pad_deadzone[p] = true;
        r.pad_device[p] = s.device[p];
        r.pad_mode[p] = s.pad_mode[p];
        r.pad_deadzone[p] = s.deadzone[p];
    }
    r.has_deadzone = true;
    r.deadzone = s.deadzone[0];
    r.has_language = true;
    r.language = s.language;
    // Carried for the launcher, never saved: mods own these features now.
    r.auto_skip_fmv = g_auto_skip_fmv != 0;
    r.turbo_loads = g_turbo_loads_enabled != 0;
    return r;
}

void apply_launcher_play(const RecompLauncherCSettings& a, const std::string& disc,
                         const ProjectValues& project, const LauncherCopyBackContext& ctx,
                         SessionValues& session) {
    UserSettings r = seed_settings_record(session);
    copy_record(a, disc, project, r);
    host_volume_set(a.volume);
    copy_bios(a, ctx.argv0, r);
    g_offline_pad_count = std::clamp(project.players, 1, 2);
    const bool analog = a.multitap_analog != 0;
    r.has_multitap_analog = true;
    r.multitap_analog = analog && !session.multitap_analog_locked;
    sio_set_multitap_analog(r.multitap_analog);
    if (ctx.project_file && !session.multitap_analog_locked)
        CorvaneV4::upsert_game_toml_controller_bool(ctx.project_file, "multitap_analog", analog);
    copy_netplay(a, ctx.netplay);
    apply_record_globals(r);
    const fs::path settings = ctx.config_dir / "settings.toml";
    const UserSettings file = CorvaneV4::load_user_settings(settings);
    // The BIOS the command line named, shown in the launcher and left as it was, or none the
    // player could choose: the session runs it, and neither bios.cfg nor the file learns it.
    const bool command_line_bios = ctx.command_line_bios != nullptr &&
                                   (!r.has_bios_path || r.bios_path.empty() ||
                                    same_bios(r.bios_path, *ctx.command_line_bios, ctx.argv0));
    if (command_line_bios) {
        r.has_bios_path = file.has_bios_path;
        r.bios_path = file.bios_path;
    } else if (r.has_bios_path && !r.bios_path.empty()) {
        session.bios_path = r.bios_path.string();
        session.bios_selected = true;
        write_cached_path_file(ctx.config_dir / "bios.cfg", r.bios_path);
    } else {
        write_cached_path_file(ctx.config_dir / "bios.cfg", fs::path());
        session.bios_path = s_bundled_bios_rel;
        session.bios_selected = false;
    }
    if (r.has_disc_path && !r.disc_path.empty()) {
        session.disc_path = normalize_disc_path_for_launch(r.disc_path);
        write_cached_path_file(ctx.config_dir / "disc.cfg", *session.disc_path);
    }
    session.card_enabled[0] = r.enable1;
    session.card_enabled[1] = r.enable2;
    session.card[0] = r.has_card1 ? r.card1 : fs::path();
    session.card[1] = r.has_card2 ? r.card2 : fs::path();
    session.multitap = r.multitap;
    session.multitap_analog = r.multitap_analog;
    if (r.has_language) session.language = r.language;
    for (int p = 0; p < 2; ++p) {
        session.device[p] = r.pad_device[p];
        session.pad_mode[p] = r.pad_mode[p];
        session.deadzone[p] = r.pad_deadzone[p];
    }
    session.controller_deadzone = r.deadzone;
    // The launcher shows neither switches nor the writable-state folder: both go back as the
    // file holds them now, whatever this session was started with.
    r.switches = file.switches;
    r.has_memcard_dir = file.has_memcard_dir;
    r.memcard_dir = file.memcard_dir;
    if (!CorvaneV4::save_user_settings(settings, r)) note_unsaved_choice(settings, "");
    report_unsaved_choices();
}
