#include "frontend/launcher_records.h"

#include "core/bios_module.h"
#include "frontend/frontend_state.h"
#include "frontend/launcher_callbacks.h"
#include "frontend/launcher_results.h"
#include "frontend/project_config_apply.h"
#include "mods/mod_runtime_session.h"
#include "setup/launcher_text.h"

#include <algorithm>
#include <cctype>

namespace {

const char* const kRendererLabels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
const char* const kHostShortcutLabels[] = {"Rewind", "Save states"};

template <size_t N> void put(char (&dst)[N], const std::string& text) {
    lm_copy_text(dst, N, text.c_str());
}

const char* or_null(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

int aspect_choice(int num, int den) {
    if (num * 9 == den * 21) return 2;
    return num == 16 && den == 9 ? 1 : 0;
}

int renderer_index(int renderer, bool vulkan, bool settings_named_renderer) {
    const int top = vulkan ? 2 : 1;
    if (renderer < 0 || renderer > top) return 1;
    if (renderer == 0 && !settings_named_renderer) return 1;
    return renderer;
}

bool pad_identity_is_guid(const std::string& device) {
    return device != "auto" && device != "gamepad" && device != "controller";
}

void fill_settings(const SessionValues& s, const ProjectValues& project,
                   const CorvaneV4::UserSettings& seed, const LauncherRecordInputs& in,
                   RecompLauncherCSettings& r) {
    r.video_mode = 2;
    r.scale = launcher_window_scale(g_video_win_w);
    r.fullscreen = g_fullscreen;
    r.linear_filter = g_video_texfilter == 1 ? 1 : 0;
    const bool wide = g_video_aspect_num == 16 && g_video_aspect_den == 9;
    r.widescreen = r.widescreen_render = wide ? 1 : 0;
    r.audio_enabled = 1;
    r.frequency = g_audio_freq;
    r.volume = host_volume_get();
    for (int p = 0; p < 2; ++p) {
        r.player_source[p] = launcher_device_kind(s.device[p]);
        r.deadzone_pct[p] = launcher_deadzone_percent(s.deadzone[p]);
        r.pad_mode[p] = r.player_source[p] == 1 ? CorvaneV4::kPadModeDigital : s.pad_mode[p];
        if (r.player_source[p] == 2 && pad_identity_is_guid(s.device[p]))
            put(r.pad_guid[p], s.device[p]);
    }
    r.skip_launcher = s.skip_launcher ? 1 : 0;
    r.aspect = aspect_choice(g_video_aspect_num, g_video_aspect_den);
    r.window_width = g_video_win_w;
    r.renderer = renderer_index(g_video_renderer, project.offer_vulkan, s.settings_named_renderer);
    r.supersampling = g_video_scale;
    r.antialiasing = g_video_aa ? 1 : 0;
    r.texture_filtering = g_video_texfilter;
    r.crt_filter = g_video_screen;
    r.frame_interpolation = g_frame_interpolation;
    r.frame_interpolation_fps = g_frame_interpolation_fps;
    r.spu_hq = g_audio_spu_hq ? 1 : 0;
    r.auto_skip_fmv = g_auto_skip_fmv;
    r.turbo_loads = g_turbo_loads_enabled;
    r.language = 0;
    for (size_t i = 0; i < project.languages.size(); ++i)
        if (project.languages[i].code == s.language) {
            r.language = static_cast<int>(i);
            break;
        }
    if (seed.has_bios_path) put(r.bios_path, seed.bios_path.string());
    const std::filesystem::path state_dir = s.memcard_dir.value_or(in.exe_dir);
    for (int slot = 0; slot < 2; ++slot) {
        const std::filesystem::path card =
            !s.card[slot].empty() ? s.card[slot]
                                  : state_dir / (slot == 0 ? "card1.mcd" : "card2.mcd");
        put(r.memcard_path[slot], card.string());
        r.memcard_enabled[slot] = s.card_enabled[slot] ? 1 : 0;
    }
    put(r.player_name, s.player_name);
    r.geometry_correction = g_video_geometry_correction;
    r.perspective_texturing = g_video_perspective_texturing;
    r.multitap = s.multitap ? 1 : 0;
    r.multitap_analog = s.multitap_analog ? 1 : 0;
    r.assist_pad_bind[0] = g_hotkey_pad_rewind;
    r.assist_pad_bind[1] = g_hotkey_pad_save_state_menu;
    r.rewind_depth = g_rewind_depth > 0 ? g_rewind_depth : 50;
    r.rewind_interval = g_rewind_interval > 0 ? g_rewind_interval : 15;
    r.fmv_filter = g_video_fmv_filter >= 0 && g_video_fmv_filter <= 3 ? g_video_fmv_filter + 1 : 1;
}

void fill_config(const ProjectValues& project, const LauncherRecordInputs& in,
                 LauncherRecords& out) {
    RecompLauncherCConfig& c = out.config;
    c.title = or_null(out.title);
    c.region = or_null(out.region);
    c.max_players = project.players;
    c.platform_name = "PLAYSTATION";
    c.system_code = "psx";
    c.config_ini_path = or_null(in.config_ini);
    c.keybinds_path = or_null(in.keybinds_ini);
    c.offer_pad_modes = 1;
    c.validate_pad_modes = project.lock_mode ? 0 : 1;
    c.default_pad_mode = project.pad_mode[0] > 0 ? project.pad_mode[0] : 1;
    c.hide_controller_panel = project.lock_device ? 1 : 0;
    c.offer_window_size = c.offer_renderer = c.offer_supersampling = 1;
    c.offer_aa = c.offer_texture_filter = c.offer_screen_kind = 1;
    c.offer_spu_hq = 1;
    c.offer_bios_choice = psx_bios_has_selectable() ? 1 : 0;
    c.offer_deadzone = 1;
    c.media_noun = "Disc";
    out.language_labels.clear();
    for (const auto& l : project.languages)
        out.language_labels.push_back(l.label);
    out.language_names.clear();
    for (const std::string& l : out.language_labels)
        out.language_names.push_back(l.c_str());
    c.language_names = out.language_names.empty() ? nullptr : out.language_names.data();
    c.language_count = static_cast<int>(out.language_names.size());
    c.disc_verify = ae_disc_verify;
    c.memcard_inspect = ae_memcard_inspect;
    c.renderer_names = kRendererLabels;
    c.renderer_count = project.offer_vulkan ? 3 : 2;
    c.bios_verify = ae_bios_verify;
    if (in.offer_prepare_disc) {
        c.prepare_disc = ae_prepare_disc;
        c.prepare_label = "Convert 2448-byte dump\u2026";
        c.prepare_help = "If you have a 2448-byte/sector RuLo ISO dump, convert it to a "
                         "MODE2/2352 .bin/.cue under rulo/ (same as tools/prepare_disc.py).";
    }
    c.mod_provider = CorvaneV4::mod_runtime_launcher_provider();
    c.offer_perspective = c.offer_rewind = c.offer_vsync = 1;
    c.model_binds = 1;
    c.assist_bind_names = kHostShortcutLabels;
    c.assist_bind_count = 2;
    c.offer_fmv_filter = 1;
}

} // namespace

std::string launcher_region_label(const std::string& region, const std::string& game_id) {
    if (!region.empty()) return region;
    if (game_id.size() <= 2) return {};
    std::string id = game_id;
    for (char& ch : id)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string four = id.substr(0, 4);
    if (four == "SCUS" || four == "SLUS" || id.compare(0, 3, "LSP") == 0) return "(USA)";
    if (four == "SCES" || four == "SLES") return "(Europe)";
    if (four == "SCPS" || four == "SLPS" || four == "SLPM") return "(Japan)";
    return {};
}

int launcher_window_scale(int window_width) {
    if (window_width >= 1280) return 4;
    return window_width / 320 >= 2 ? window_width / 320 : 1;
}

int launcher_deadzone_percent(int deadzone) {
    return (deadzone * 100 + 16383) / 32767;
}

int launcher_device_kind(const std::string& device) {
    const std::string n = normalize_launcher_device(device);
    if (n.empty() || n == "none") return 0;
    return n == "keyboard" ? 1 : 2;
}

void fill_launcher_records(const SessionValues& session, const ProjectValues& project,
                           const CorvaneV4::UserSettings& seed, const LauncherRecordInputs& in,
                           LauncherRecords& out) {
    out.settings = RecompLauncherCSettings{};
    out.config = RecompLauncherCConfig{};
    out.title = project.name;
    out.region = launcher_region_label(project.region, project.id);
    // The program's one name, after the game's when a project names it.
    out.window_title =
        project.name.empty() ? std::string("Corvane") : project.name + " \u2014 Corvane";
    out.initial_disc = in.configured_disc;
    fill_settings(session, project, seed, in, out.settings);
    fill_config(project, in, out);
}
