#pragma once
// The runtime block of the project file: the game's defaults for what the player can change
// later, and the switches of the runtime itself.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {

// Pad modes, the same integers in every file and record.
constexpr int32_t kPadModeHybrid = 0;
constexpr int32_t kPadModeAnalog = 1;
constexpr int32_t kPadModeDigital = 2;

struct RuntimeConfig {
    // One CD acceleration route: reading `arm_lba` arms it, then the listed sectors are served
    // at up to `instant_max_per_frame` sectors a frame.
    struct WarmCdRoute {
        uint32_t arm_lba = 0;
        std::vector<uint32_t> lbas;
        uint32_t instant_max_per_frame = 32;
    };
    // One language the game offers; `label` is the code when none is given.
    struct LanguageOption {
        std::string code;
        std::string label;
    };

    bool has_debug_port = false;
    uint16_t debug_port = 0;
    std::string language = "en";
    std::vector<LanguageOption> languages;
    bool has_window_title = false;
    std::string window_title;
    bool has_controller = false;
    std::string controller;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_disc_speed = false;
    std::string disc_speed;
    bool has_instant_max_per_frame = false;
    uint32_t instant_max_per_frame = 0;
    std::vector<WarmCdRoute> warm_cd_routes;
    bool fast_boot = false;
    bool openbios = true;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    bool overlay_capture_history = false;
    std::string overlay_capture_persist_dir;
    bool turbo_loads = false;
    bool has_turbo_loads = false;
    bool offer_turbo_loads = false;
    bool has_offer_turbo_loads = false;
    bool turbo_audio_sink = false;
    bool idle_skip = false;
    bool card_unstick = false;
    bool has_overlay_autocompile_cmd = false;
    std::string overlay_autocompile_cmd;
    bool has_overlay_autocompile_cmd_tcc = false;
    std::string overlay_autocompile_cmd_tcc;
    std::string overlay_backend;
    std::vector<uint32_t> overlay_native_block;
    bool has_timing_table = false;
    std::string timing_mode = "stock";
    uint32_t extra_early = 0;
    uint32_t extra_late = 0;

    // Presentation.
    int32_t supersampling = 1;
    bool antialiasing = true;
    bool texture_filtering = false; // true: bilinear
    int32_t fmv_filter = 0;         // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    int32_t renderer = 1;           // 0 software, 1 opengl, 2 vulkan
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool offer_vulkan = false;
    bool low_latency_input = true;
    int32_t vsync = 1; // 1 on, 0 off, -1 adaptive
    bool frame_interpolation = false;
    int32_t frame_interpolation_fps = 0;
    bool offer_frame_interpolation = true;
    int32_t crt_filter = 0; // 0 raw, 1 crt, 2 composite, 3 trinitron
    bool auto_skip_fmv = false;
    bool offer_skip_fmv = true;
    uint32_t fmv_skip_total_table = 0;
    uint32_t fmv_skip_movie_id = 0;
    uint32_t fmv_skip_end_total = 0;
    bool fmv_skip_no_xa = false;
    uint32_t fmv_skip_no_xa_hold = 4;
    int32_t aspect_w = 4;
    int32_t aspect_h = 3;

    // Audio.
    uint32_t buffer_ms = 180;
    bool spu_hq = false;

    // Controller.
    bool has_pad_modes = false;
    int32_t p1_mode = kPadModeAnalog;
    int32_t p2_mode = kPadModeAnalog;
    bool has_p1_device = false;
    bool has_p2_device = false;
    std::string p1_device;
    std::string p2_device;
    bool lock_mode = false;
    bool lock_device = false;
    bool has_deadzone = false;
    uint32_t deadzone = 0;
    bool has_multitap_port = false;
    uint32_t multitap_port = 1;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool legacy_pad_config = false;
    bool has_anti_deadzone = false;
    uint32_t anti_deadzone = 0;
};

// game.toml reading of a pad mode: "digital" 2, "analog" 1 (any case), "hybrid" throws (it is
// reserved to trusted mods at run time), anything else gives `fallback`.
int32_t pad_mode_from_string(const std::string& text, int32_t fallback);
// settings.toml reading: the same, but "hybrid" becomes analog and nothing throws.
int32_t pad_mode_from_settings_string(const std::string& text, int32_t fallback);
// "digital" for 2, "analog" for every other mode.
const char* pad_mode_to_string(int32_t mode);

// "W:H" with both terms in 1..99 and a ratio from 4:3 to 32:9. On success writes both terms.
bool parse_aspect_ratio(const std::string& text, int32_t& width, int32_t& height);

} // namespace CorvaneV4
