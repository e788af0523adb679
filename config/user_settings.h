#pragma once
// The player's own choices, settings.toml in the program's settings folder. Every setting is
// optional: its `has_` flag says whether the file (or the launcher) gave it; while the flag is
// clear the value holds the default. The start-up lays the flagged values over the game's defaults.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace CorvaneV4 {

// Controllers a settings file can describe (player 1 is index 0).
constexpr int kSettingsPlayers = 5;

struct UserSettings {
    // The file exists but could not be read or parsed; every other member is its default.
    bool parse_failed = false;
    std::string parse_error; // why, when parse_failed: names the file and the place
    // One line per value the reader could not take (out of range, unknown name, wrong type),
    // naming the file, the table, the key and the value; that key keeps its default.
    std::vector<std::string> ignored;

    bool has_renderer = false;
    int32_t renderer = 1; // 0 software, 1 opengl, 2 vulkan
    bool has_supersampling = false;
    int32_t supersampling = 1;
    bool has_window_width = false;
    int32_t window_width = 1280;
    bool has_antialiasing = false;
    bool antialiasing = true;
    bool has_texture_filtering = false;
    int32_t texture_filtering = 0; // 0 nearest, 1 bilinear
    bool has_fmv_filter = false;
    int32_t fmv_filter = 0; // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    bool has_geometry_correction = false;
    bool geometry_correction = false;
    bool has_perspective_texturing = false;
    bool perspective_texturing = false;
    bool has_crt_filter = false;
    int32_t crt_filter = 0; // 0 raw, 1 crt, 2 composite, 3 trinitron
    bool has_auto_skip_fmv = false;
    bool auto_skip_fmv = false;
    // Read only so that the start-up can call it deprecated; never written back.
    bool has_turbo_loads = false;
    bool turbo_loads = false;
    bool has_fast_boot = false;
    bool fast_boot = false;
    bool has_bios_hle = false;
    bool bios_hle = false;
    bool has_fullscreen = false;
    int32_t fullscreen = 0; // 0 windowed, 1 and 2 the two full-screen modes
    bool has_low_latency_input = false;
    bool low_latency_input = true;
    bool has_vsync = false;
    int32_t vsync = 1; // 1 on, 0 off, -1 adaptive
    bool has_frame_interpolation = false;
    bool frame_interpolation = false;
    bool has_frame_interpolation_fps = false;
    int32_t frame_interpolation_fps = 0;
    bool has_skip_launcher = false;
    bool skip_launcher = false;
    bool has_player_name = false;
    std::string player_name;
    bool has_lobby_url = false;
    std::string lobby_url;
    bool has_aspect_ratio = false;
    int32_t aspect_w = 4;
    int32_t aspect_h = 3;
    bool has_adaptive_view = false;
    bool adaptive_view = false;
    bool has_rewind_depth = false;
    int32_t rewind_depth = 50;
    bool has_rewind_interval = false;
    int32_t rewind_interval = 15;
    // Pad button codes of the two hotkeys.
    bool has_rewind_pad = false;
    int32_t rewind_pad = 1272;
    bool has_save_state_menu_pad = false;
    int32_t save_state_menu_pad = 2040;
    bool has_spu_hq = false;
    bool spu_hq = false;
    bool has_frequency = false;
    int32_t frequency = 44100;
    bool has_bios_path = false;
    std::filesystem::path bios_path;
    bool has_disc_path = false;
    std::filesystem::path disc_path;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_card1 = false;
    std::filesystem::path card1;
    bool has_card2 = false;
    std::filesystem::path card2;
    bool has_enable1 = false;
    bool enable1 = true;
    bool has_enable2 = false;
    bool enable2 = true;

    // Per player, indexed by player number minus one.
    std::array<bool, kSettingsPlayers> has_pad_device{};
    std::array<std::string, kSettingsPlayers> pad_device{"keyboard", "none", "none", "none",
                                                         "none"};
    std::array<bool, kSettingsPlayers> has_pad_mode{};
    std::array<int32_t, kSettingsPlayers> pad_mode{1, 1, 1, 1, 1}; // 0 hybrid, 1 analog, 2 digital
    // Stick deadzones on the 0..32767 axis scale; 3277 is a tenth of it.
    std::array<bool, kSettingsPlayers> has_pad_deadzone{};
    std::array<int32_t, kSettingsPlayers> pad_deadzone{3277, 3277, 3277, 3277, 3277};
    bool has_deadzone = false;
    int32_t deadzone = 3277;
    bool has_multitap = false;
    bool multitap = true;
    bool has_multitap_analog = false;
    bool multitap_analog = true;

    bool has_language = false;
    std::string language = "en";
    bool has_timing_mode = false;
    std::string timing_mode = "stock";
    bool has_extra_early = false;
    int32_t extra_early = 0;
    bool has_extra_late = false;
    int32_t extra_late = 0;

    // The [switches] table as the file holds it, key and value each as TOML text, in key order:
    // config/switch_store.h reads it into the switch store; it is kept here so that a save
    // writes it back as it was, the keys the store refused included.
    std::vector<std::pair<std::string, std::string>> switches;
};

// Reads settings.toml. Never throws for the file's content: a key of the wrong type, out of
// range or unknown is dropped and the rest read; a missing file gives the defaults; a file that
// exists but cannot be read or parsed gives the defaults with `parse_failed` set.
UserSettings load_user_settings(const std::filesystem::path& path);

// Writes the flagged settings as hand-editable TOML that load_user_settings reads back. The
// text replaces the old file in one rename, so a failure leaves the previous file whole.
// Returns false when the file could not be written.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings);

} // namespace CorvaneV4
