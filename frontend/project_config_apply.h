#pragma once
// The game's project file at start-up: loaded once, copied into the frontend's globals and the
// setters of the GPU, core and pads, then dropped. What later phases need of it is kept here.
#include "config/runtime_config.h"
#include "overlay/overlay_worker.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The project's values that outlive the record; the defaults are those of a run without one.
struct ProjectValues {
    std::string name, id, region;
    int32_t players = 1;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::optional<std::filesystem::path> default_disc;
    std::string exe;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    std::optional<std::filesystem::path> memcard_dir;
    std::string window_title = "Corvane";
    std::string language = "en";
    std::vector<CorvaneV4::RuntimeConfig::LanguageOption> languages;
    std::string disc_speed;
    uint32_t instant_max_per_frame = 0;
    std::vector<CorvaneV4::RuntimeConfig::WarmCdRoute> warm_cd_routes;
    bool fast_boot = false, bios_hle = false, bios_hle_keep_intro = false;
    int32_t pad_mode[2] = {CorvaneV4::kPadModeAnalog, CorvaneV4::kPadModeAnalog};
    std::string device[2] = {"keyboard", "none"};
    bool lock_mode = false, lock_device = false;
    int32_t deadzone = 3277;
    int32_t explicit_deadzone = -1; // -1: the project names none
    bool multitap_analog = true;
    bool offer_vulkan = false;
    bool overlay_cache = false;
    OverlayWorkerInputs overlay; // filled when overlay_cache is on
};

// The calls the pass makes into other subsystems, in a table so that their order and
// arguments can be observed. Lists are parallel arrays with a count.
struct ProjectSetters {
    void (*text_xlate_init)(const char* base_folder, const char* language);
    void (*precise_slice_init_from_env)();
    void (*add_event_horizon_site)(uint32_t address);
    void (*add_extra_event_horizon_site)(uint32_t address);
    void (*ws_set_auto_ui_squash)(int on);
    void (*ws_set_full_2d)(int on);
    void (*ws_bg2d_configure)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                              uint32_t);
    void (*ws_set_gte_game_mode)(int on);
    void (*ws_set_precise_nclip)(int on);
    void (*ws_set_gameplay_state_gate)(uint32_t address, const uint32_t* values, uint32_t count);
    void (*ws_set_nw_hud_corners)(int on);
    void (*ws_set_nw_left_hud_packet_range)(uint32_t lo, uint32_t hi);
    void (*ws_set_nw_backdrop)(int on);
    void (*ws_set_nw_flat_backdrop)(int on);
    void (*ws_set_nw_phase_backdrop)(int on);
    void (*ws_set_nw_textured_edges)(int on, int scale);
    void (*gl_set_wide_fast)(int on);
    void (*ws_set_signed_x_bound_sites)(const uint32_t*, const uint32_t*, uint32_t);
    void (*ws_set_clear_reveal)(int on);
    void (*ws_set_cull_guard_pixels)(int pixels);
    void (*ws_set_activation_guard_pixels)(int pixels);
    void (*ws_set_explicit_cull_sites)(const uint32_t*, uint32_t, const uint32_t*, uint32_t,
                                       const uint32_t*, uint32_t);
    void (*ws_set_slti_lower_cull_sites)(const uint32_t*, uint32_t);
    void (*ws_set_negsub_cull_sites)(const uint32_t*, uint32_t);
    void (*ws_set_vxrange_cull_sites)(const uint32_t*, uint32_t);
    void (*ws_set_depth_cull_sites)(const uint32_t*, uint32_t);
    void (*ws_set_plane_nx_sites)(const uint32_t*, uint32_t);
    void (*ws_set_xclip_load_sites)(const uint32_t*, uint32_t);
    void (*ws_set_cull_keep_sites)(const uint32_t*, const uint32_t*, const uint32_t*, uint32_t);
    void (*ws_set_angle_sites)(const uint32_t*, const uint32_t*, uint32_t);
    void (*ws_set_aspect_cone)(const uint32_t*, const uint32_t*, const uint32_t*, const uint32_t*,
                               const uint32_t*, const uint32_t*, const uint32_t*, const uint32_t*,
                               uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t*,
                               const uint32_t*, const uint32_t*);
    void (*gte_configure_dome_sites)(const uint32_t* addresses, int count);
    void (*ws_set_auto_hooks)(int auto_screen_x, int auto_backdrop);
    void (*ws_set_cull_imms)(const uint32_t*, uint32_t, const uint32_t*, uint32_t);
    void (*ws_set_backdrop_sites)(const uint32_t*, uint32_t);
    void (*sio_set_multitap_port)(int32_t port2);
    int32_t (*sio_set_multitap_analog)(bool on);
    void (*sio_set_legacy_cfg)(bool on);
    void (*sio_set_card_unstick_wanted)(bool wanted);
    void (*hle_scheduler_set_default)(int on);
};

// The real subsystems.
extern const ProjectSetters kProjectSetters;

// Loads the project file at `path` and applies it. Throws what the loader throws; nothing has
// been applied then. `argv0` is handed to the overlay worker.
void apply_project_config(const std::filesystem::path& path, const char* argv0, ProjectValues& kept,
                          const ProjectSetters& setters = kProjectSetters);
