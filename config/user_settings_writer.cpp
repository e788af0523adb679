#include "config/quoted_text.h"
#include "config/user_settings.h"
#include "platform/atomic_file.h"

#include <string>
#include <system_error>

namespace CorvaneV4 {
namespace {

// The file is laid out by hand, not by the TOML library, so that the player finds the same
// column-aligned text every time.
class SettingsText {
  public:
    void raw(const char* text) { out_ += text; }
    void line(const char* key, bool value) { row(key, value ? "true" : "false"); }
    void line(const char* key, int32_t value) { row(key, std::to_string(value)); }
    void name(const char* key, const char* value) { row(key, std::string("\"") + value + '"'); }
    void text(const char* key, const std::string& value) { row(key, quoted_text(value)); }
    void path(const char* key, const std::filesystem::path& value) {
        std::string narrow = value.string();
        for (char& c : narrow)
            if (c == '\\') c = '/';
        text(key, narrow);
    }
    const std::string& str() const { return out_; }

  private:
    void row(const char* key, const std::string& value) {
        out_ += key;
        out_ += value;
        out_ += '\n';
    }
    std::string out_;
};

const char* renderer_name(int32_t v) {
    return v == 2 ? "vulkan" : v == 1 ? "opengl" : "software";
}

const char* fmv_filter_name(int32_t v) {
    switch (v) {
    case 0:
        return "nearest";
    case 1:
        return "bilinear";
    case 2:
        return "sharp";
    default:
        return "bicubic";
    }
}

const char* crt_filter_name(int32_t v) {
    switch (v) {
    case 1:
        return "crt";
    case 2:
        return "composite";
    case 3:
        return "trinitron";
    default:
        return "raw";
    }
}

const char* vsync_name(int32_t v) {
    return v > 0 ? "on" : v == 0 ? "immediate" : "adaptive";
}

void write_video(SettingsText& f, const UserSettings& s) {
    f.raw("[video]\n");
    if (s.has_renderer) f.name("renderer          = ", renderer_name(s.renderer));
    if (s.has_supersampling) f.line("supersampling     = ", s.supersampling);
    if (s.has_window_width) f.line("window_width      = ", s.window_width);
    if (s.has_antialiasing) f.line("antialiasing      = ", s.antialiasing);
    if (s.has_texture_filtering)
        f.name("texture_filtering = ", s.texture_filtering == 0 ? "nearest" : "bilinear");
    if (s.has_fmv_filter) f.name("fmv_filter        = ", fmv_filter_name(s.fmv_filter));
    if (s.has_geometry_correction) f.line("geometry_correction   = ", s.geometry_correction);
    if (s.has_perspective_texturing) f.line("perspective_texturing = ", s.perspective_texturing);
    if (s.has_crt_filter) f.name("crt_filter        = ", crt_filter_name(s.crt_filter));
    if (s.has_auto_skip_fmv) f.line("auto_skip_fmv     = ", s.auto_skip_fmv);
    if (s.has_fast_boot) f.line("fast_boot         = ", s.fast_boot);
    if (s.has_bios_hle) f.line("bios_hle          = ", s.bios_hle);
    if (s.has_fullscreen) f.line("fullscreen        = ", s.fullscreen);
    if (s.has_low_latency_input) f.line("low_latency_input = ", s.low_latency_input);
    if (s.has_vsync) f.name("vsync             = ", vsync_name(s.vsync));
    if (s.has_frame_interpolation) f.line("frame_interpolation = ", s.frame_interpolation);
    if (s.has_frame_interpolation_fps)
        f.line("frame_interpolation_fps = ", s.frame_interpolation_fps);
    if (s.has_aspect_ratio) {
        const std::string ratio = std::to_string(s.aspect_w) + ":" + std::to_string(s.aspect_h);
        f.name("aspect_ratio      = ", ratio.c_str());
    }
    if (s.has_adaptive_view) f.line("adaptive_view     = ", s.adaptive_view);
    if (s.has_rewind_depth) f.line("rewind_depth      = ", s.rewind_depth);
    if (s.has_rewind_interval) f.line("rewind_interval   = ", s.rewind_interval);
}

bool any_controller_setting(const UserSettings& s) {
    for (int i = 0; i < kSettingsPlayers; ++i)
        if (s.has_pad_device[i] || s.has_pad_mode[i] || s.has_pad_deadzone[i]) return true;
    return s.has_deadzone || s.has_multitap || s.has_multitap_analog;
}

void write_controller(SettingsText& f, const UserSettings& s) {
    if (!any_controller_setting(s)) return;
    f.raw("\n[controller]\n");
    for (int i = 0; i < kSettingsPlayers; ++i) {
        const std::string p = "p" + std::to_string(i + 1) + "_";
        if (s.has_pad_device[i]) f.text((p + "device = ").c_str(), s.pad_device[i]);
        if (s.has_pad_mode[i])
            f.name((p + "mode   = ").c_str(), s.pad_mode[i] == 2 ? "digital" : "analog");
        if (s.has_pad_deadzone[i]) f.line((p + "deadzone = ").c_str(), s.pad_deadzone[i]);
    }
    if (s.has_multitap) f.line("multitap  = ", s.multitap);
    if (s.has_multitap_analog) f.line("multitap_analog = ", s.multitap_analog);
    // One shared deadzone line; player 1's own value stands for it when the player set one.
    if (s.has_deadzone || s.has_pad_deadzone[0])
        f.line("deadzone  = ", s.has_pad_deadzone[0] ? s.pad_deadzone[0] : s.deadzone);
}

std::string settings_text(const UserSettings& s) {
    SettingsText f;
    f.raw("# corvane user settings - written by the launcher. Safe to hand-edit.\n");
    f.raw("# Overrides the bundled game.toml; the command line overrides this file.\n\n");
    write_video(f, s);

    f.raw("\n[audio]\n");
    if (s.has_frequency) f.line("frequency = ", s.frequency);
    if (s.has_spu_hq) f.line("spu_hq = ", s.spu_hq);

    if (s.has_rewind_pad || s.has_save_state_menu_pad) f.raw("\n[hotkeys]\n");
    if (s.has_rewind_pad) f.line("rewind_pad = ", s.rewind_pad);
    if (s.has_save_state_menu_pad) f.line("save_state_menu_pad = ", s.save_state_menu_pad);

    if (s.has_skip_launcher) f.line("\n[launcher]\nskip_launcher = ", s.skip_launcher);

    // An empty name or URL would read back as absent, so it is not written at all.
    const bool name = s.has_player_name && !s.player_name.empty();
    const bool url = s.has_lobby_url && !s.lobby_url.empty();
    if (name || url) f.raw("\n[netplay]\n");
    if (name) f.text("player_name = ", s.player_name);
    if (url) f.text("lobby_url = ", s.lobby_url);

    if (s.has_bios_path) f.path("\n[bios]\npath = ", s.bios_path);
    if (s.has_disc_path) f.path("\n[disc]\npath = ", s.disc_path);

    if (s.has_memcard_dir || s.has_card1 || s.has_card2 || s.has_enable1 || s.has_enable2)
        f.raw("\n[memcard]\n");
    if (s.has_memcard_dir) f.path("dir     = ", s.memcard_dir);
    if (s.has_card1) f.path("card1   = ", s.card1);
    if (s.has_card2) f.path("card2   = ", s.card2);
    if (s.has_enable1) f.line("enable1 = ", s.enable1);
    if (s.has_enable2) f.line("enable2 = ", s.enable2);

    write_controller(f, s);

    if (s.has_language) f.text("\n[localization]\nlanguage = ", s.language);

    if (s.has_timing_mode || s.has_extra_early || s.has_extra_late) f.raw("\n[vostrel_timing]\n");
    if (s.has_timing_mode) f.text("mode = ", s.timing_mode);
    if (s.has_extra_early) f.line("extra_early = ", s.extra_early);
    if (s.has_extra_late) f.line("extra_late = ", s.extra_late);

    if (!s.switches.empty()) f.raw("\n[switches]\n");
    for (const auto& [key, value] : s.switches)
        f.raw((key + " = " + value + "\n").c_str());
    return f.str();
}

} // namespace

bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings) {
    if (path.has_parent_path()) {
        std::error_code ignored; // a folder that cannot be made fails the write below
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    return platform::write_file_atomic(path.string(), settings_text(settings));
}

} // namespace CorvaneV4
