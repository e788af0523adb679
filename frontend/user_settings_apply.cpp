#include "frontend/user_settings_apply.h"

#include "config/game_options.h"
#include "config/game_options_store.h"
#include "config/env_switch.h"
#include "frontend/command_line.h"
#include "frontend/disc_launch_path.h"
#include "frontend/frontend_state.h"
#include "frontend/message_box.h"
#include "frontend/project_config_apply.h"
#include "platform/regular_file.h"
#include "platform/runtime_paths.h"
#include "input/sio.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;
using CorvaneV4::UserSettings;

SessionValues session_from_project(const ProjectValues& project, const StartupOptions& options) {
    SessionValues s;
    s.bios_path = options.bios_path;
    s.bios_selected = options.bios_selected;
    // The project's first disc stands where the player has named none; the player's settings
    // and --disc come after it and win.
    if (options.disc_path)
        s.disc_path = fs::path(*options.disc_path);
    else if (project.default_disc)
        s.disc_path = *project.default_disc;
    s.memcard_dir = project.memcard_dir;
    s.multitap_analog = project.multitap_analog;
    s.fast_boot = project.fast_boot;
    s.bios_hle = project.bios_hle;
    s.language = project.language;
    s.window_title = project.window_title;
    for (int p = 0; p < 2; ++p) {
        s.device[p] = project.device[p];
        s.pad_mode[p] = project.pad_mode[p];
        s.deadzone[p] = project.deadzone;
    }
    s.controller_deadzone = project.deadzone;
    return s;
}

int32_t checked_pad_code(int32_t code, int32_t fallback) {
    const bool kept =
        code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || code > 1000;
    return kept ? code : fallback;
}

// Sets a broken settings file aside as "<path>.bad"; the ones set aside before move up to
// ".bad.1" .. ".bad.<kKeptOlderBadSettings>" (the oldest beyond that is dropped), so a second
// broken file never destroys the first.
constexpr int kKeptOlderBadSettings = 4;

void set_aside_broken_settings(const fs::path& path, const fs::path& bad, std::error_code& ec) {
    const auto older = [&bad](int n) { return fs::path(bad.string() + "." + std::to_string(n)); };
    std::error_code ignored;
    if (fs::exists(bad, ignored)) {
        fs::remove(older(kKeptOlderBadSettings), ignored);
        for (int n = kKeptOlderBadSettings - 1; n >= 1; --n)
            if (fs::exists(older(n), ignored)) fs::rename(older(n), older(n + 1), ignored);
        fs::rename(bad, older(1), ignored);
    }
    fs::rename(path, bad, ec);
}

UserSettings read_user_settings_at_startup(const fs::path& path) {
    UserSettings settings = CorvaneV4::load_user_settings(path);
    for (const std::string& line : settings.ignored)
        std::fprintf(stderr, "corvane: %s\n", line.c_str());
    if (!settings.parse_failed) return settings;
    // A fifo, a device or a folder is the player's own object: named, never moved aside.
    std::string not_regular;
    if (platform::regular_file_kind(path.string(), &not_regular) == platform::FileKind::Other) {
        show_startup_problem(
            "Settings file ignored",
            (not_regular + ", so no settings were read from it this run.").c_str());
        return settings;
    }
    const fs::path bad = path.string() + ".bad";
    std::error_code ec;
    set_aside_broken_settings(path, bad, ec);
    std::string text = "settings.toml has a TOML syntax error, so ALL settings in it were ignored "
                       "this run (renderer, BIOS/disc paths, everything).\n\n";
    text += ec ? "The broken file was left at:\n" + path.string()
               : "The broken file was preserved as:\n" + bad.string();
    text += "\n\nFix the syntax error and restore the file, or set your options again from the "
            "launcher (a fresh settings.toml will be written).";
    // The reader's own first line says where and what (the library's goes on over several).
    const std::string& why = settings.parse_error;
    if (!why.empty()) text += "\n\nThe reader said: " + why.substr(0, why.find('\n'));
    show_startup_problem("Settings file ignored", text.c_str());
    return settings;
}

namespace {

void apply_video(const UserSettings& u, const ProjectValues& project, SessionValues& session) {
    if (u.has_renderer) {
        int32_t renderer = u.renderer;
        if (renderer == 2 && !project.offer_vulkan) {
            std::printf("corvane: settings requested Vulkan, but this game does not offer Vulkan "
                        "in the launcher; using OpenGL.\n");
            renderer = 1;
        }
        g_video_renderer = renderer;
        session.settings_named_renderer = true;
    }
    if (u.has_supersampling) g_video_scale = u.supersampling;
    if (u.has_window_width) {
        g_video_win_w = u.window_width;
        if (u.window_width > 0) g_video_win_w_explicit = true;
    }
    if (u.has_antialiasing) g_video_aa = u.antialiasing;
    if (u.has_texture_filtering) g_video_texfilter = u.texture_filtering;
    if (u.has_fmv_filter) g_video_fmv_filter = u.fmv_filter;
    if (u.has_geometry_correction) g_video_geometry_correction = u.geometry_correction;
    if (u.has_perspective_texturing) g_video_perspective_texturing = u.perspective_texturing;
    if (u.has_crt_filter) g_video_screen = u.crt_filter;
    if (u.has_auto_skip_fmv) g_auto_skip_fmv = u.auto_skip_fmv;
    if (u.has_turbo_loads && u.turbo_loads)
        std::printf("corvane: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; "
                    "enable the \"Fast Loading (host pacing)\" mod instead. The stale key is "
                    "dropped on the next settings save.\n");
    if (u.has_fast_boot) session.fast_boot = u.fast_boot;
    if (u.has_bios_hle) session.bios_hle = u.bios_hle;
    if (u.has_fullscreen) g_fullscreen = u.fullscreen;
    if (u.has_aspect_ratio) {
        g_video_aspect_num = u.aspect_w;
        g_video_aspect_den = u.aspect_h;
    }
    if (u.has_low_latency_input) g_low_latency_input = u.low_latency_input;
    if (u.has_vsync) g_video_vsync = u.vsync;
    if (u.has_frame_interpolation) g_frame_interpolation = u.frame_interpolation;
    if (u.has_frame_interpolation_fps) g_frame_interpolation_fps = u.frame_interpolation_fps;
    if (u.has_frequency) g_audio_freq = u.frequency;
    if (u.has_spu_hq) g_audio_spu_hq = u.spu_hq;
    if (u.has_rewind_depth) g_rewind_depth = u.rewind_depth;
    if (u.has_rewind_interval) g_rewind_interval = u.rewind_interval;
    if (u.has_rewind_pad) g_hotkey_pad_rewind = checked_pad_code(u.rewind_pad, 1272);
    if (u.has_save_state_menu_pad)
        g_hotkey_pad_save_state_menu = checked_pad_code(u.save_state_menu_pad, 2040);
}

void apply_paths(const UserSettings& u, const StartupOptions& options, SessionValues& session) {
    session.skip_launcher = u.has_skip_launcher && u.skip_launcher;
    if (u.has_player_name && !u.player_name.empty()) session.player_name = u.player_name;
    if (u.has_lobby_url && !u.lobby_url.empty()) session.lobby_url = u.lobby_url;
    if (u.has_bios_path && !u.bios_path.empty() && !options.bios_selected) {
        session.bios_path = u.bios_path.string();
        session.bios_selected = true;
    }
    if (u.has_disc_path && !options.disc_path)
        session.disc_path = normalize_disc_path_for_launch(u.disc_path);
    if (u.has_memcard_dir) session.memcard_dir = u.memcard_dir;
    if (u.has_card1) session.card[0] = u.card1;
    if (u.has_card2) session.card[1] = u.card2;
    session.card_enabled[0] = u.has_enable1 ? u.enable1 : true;
    session.card_enabled[1] = u.has_enable2 ? u.enable2 : true;
}

void apply_controller(const UserSettings& u, const ProjectValues& project, SessionValues& session) {
    session.multitap = u.has_multitap ? u.multitap : true;
    if (u.has_multitap_analog) {
        session.multitap_analog = u.multitap_analog;
        sio_set_multitap_analog(u.multitap_analog);
    }
    if (u.has_language) session.language = u.language;
    for (int p = 0; p < 2; ++p) {
        if (u.has_pad_device[p]) session.device[p] = u.pad_device[p];
        session.pad_mode[p] = u.has_pad_mode[p] ? u.pad_mode[p] : project.pad_mode[p];
        session.deadzone[p] = u.has_pad_deadzone[p] ? u.pad_deadzone[p] : project.deadzone;
    }
    if (u.has_deadzone) session.controller_deadzone = u.deadzone;
    g_offline_pad_count = std::clamp(project.players, 1, 2);
    // A project that locks the pad modes decides them; digital pads behind a multitap cannot
    // keep analog mode.
    if (project.lock_mode) {
        session.pad_mode[0] = project.pad_mode[0];
        session.pad_mode[1] = project.pad_mode[1];
        if (project.pad_mode[0] == CorvaneV4::kPadModeDigital &&
            project.pad_mode[1] == CorvaneV4::kPadModeDigital) {
            session.multitap_analog = false;
            session.multitap_analog_locked = true;
            sio_set_multitap_analog(false);
        }
    }
}

} // namespace

void apply_user_settings(const UserSettings& settings, const ProjectValues& project,
                         const StartupOptions& options, SessionValues& session) {
    apply_video(settings, project, session);
    apply_paths(settings, options, session);
    apply_controller(settings, project, session);
}

void apply_mod_owned_resets() {
    if (g_auto_skip_fmv) {
        std::printf("corvane: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
        g_auto_skip_fmv = 0;
    }
    if (g_turbo_loads_enabled) {
        std::printf("corvane: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
        g_turbo_loads_enabled = 0;
    }
    if (g_frame_interpolation || g_frame_interpolation_fps) {
        std::printf("corvane: Frame interpolation is mod-owned for this title; ignoring the "
                    "legacy Settings value\n");
        g_frame_interpolation = g_frame_interpolation_fps = 0;
    }
    if (g_video_aspect_num != 4 || g_video_aspect_den != 3) {
        std::printf("corvane: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> "
                    "4:3\n",
                    g_video_aspect_num, g_video_aspect_den);
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
    }
}

void apply_settings_env_overrides() {
    g_low_latency_input = psx_env_live_flag_or("PSX_LOW_LATENCY_INPUT", g_low_latency_input);
    if (const char* v = psx_env_live("PSX_VSYNC")) g_video_vsync = std::atoi(v);
    g_smooth_60fps = psx_env_live_flag_or("PSX_SMOOTH_60FPS", g_smooth_60fps);
    g_frame_interpolation = psx_env_live_flag_or("PSX_FRAME_INTERPOLATION", g_frame_interpolation);
    if (const char* v = psx_env_live("PSX_FRAME_INTERPOLATION_FPS")) {
        const int fps = std::atoi(v);
        if (fps == 0 || fps >= 90) g_frame_interpolation_fps = fps;
    }
}

fs::path memcard_dir_from_option(const std::string& value, const fs::path& base) {
    fs::path dir(value);
    if (!path_is_absolute(dir)) dir = base / dir;
    return dir.lexically_normal();
}

bool apply_memcard_dir_option(const std::string& value, const fs::path& base,
                              SessionValues& session, bool create) {
    const fs::path dir = memcard_dir_from_option(value, base);
    session.memcard_dir = dir;
    session.card[0].clear();
    session.card[1].clear();
    if (!create) return true;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
        const std::string why = ec ? ec.message() : "not a directory";
        std::fprintf(stderr, "corvane: cannot create --memcard-dir %s: %s\n", dir.string().c_str(),
                     why.c_str());
        return false;
    }
    std::printf("corvane: CLI writable-state directory = %s\n", dir.string().c_str());
    return true;
}

void arm_game_options(const fs::path& project_file, const fs::path& state_dir,
                      const std::string& game_id) {
    CorvaneV4::GameOptions options;
    try {
        options = CorvaneV4::load_game_options(project_file.parent_path() / "game_options.toml");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane: game_options.toml ignored: %s\n", e.what());
        return;
    }
    if (options.options.empty()) return;
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> sizes;
    std::vector<const char*> names;
    std::vector<int32_t> mins, maxs;
    const auto to32 = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    for (const CorvaneV4::GameOption& o : options.options) {
        addrs.push_back(o.addr);
        sizes.push_back(static_cast<uint8_t>(o.size));
        names.push_back(o.name.c_str());
        mins.push_back(o.has_range ? to32(o.min) : INT32_MIN);
        maxs.push_back(o.has_range ? to32(o.max) : INT32_MAX);
    }
    const fs::path file =
        state_dir / ((game_id.empty() ? std::string("game") : game_id) + ".options");
    const int count = static_cast<int>(addrs.size());
    game_options_configure(file.string().c_str(), addrs.data(), sizes.data(), names.data(),
                           mins.data(), maxs.data(), count);
    std::printf("corvane: game options persistence armed (%d field(s)) -> %s\n", count,
                file.string().c_str());
}
