#pragma once
// The game's project file, game.toml: its record and its loader.
#include "config/runtime_config.h"
#include "config/widescreen_sites.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {

// One instruction patch of the recompiler: the word at `address` (as written, any segment)
// must be `expected` and becomes `replacement`.
struct RecompilerPatch {
    std::string id;
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t replacement = 0;
    std::string note;
};

constexpr uint32_t kDefaultStackBase = 0x801FFFF0;

// Every path member is absolute or empty; the text members compared against hashes and
// fingerprints are lower case.
struct GameConfig {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::string region;
    int32_t players = 1;
    std::filesystem::path exe;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    uint32_t stack_base = kDefaultStackBase;
    std::vector<std::filesystem::path> discs;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::string disc_sha1;

    // [netplay]: the exact disc dump a session requires, and the split-screen layout.
    bool require_cue = false;
    int32_t required_tracks = 0;
    bool has_required_leadout_lba = false;
    uint32_t required_leadout_lba = 0;
    std::string required_disc_fp;
    std::string local_viewport;
    std::string local_viewport_aspect;

    // [recompiler]
    std::filesystem::path seeds;
    std::filesystem::path bios_thunks;
    std::filesystem::path bios_config;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image";
    std::string out_stem;
    std::vector<RecompilerPatch> patches;

    RuntimeConfig runtime;

    // [widescreen]: functions that emit HUD sprites and the sprite anchor.
    std::vector<uint32_t> sprite_tag_funcs;
    uint32_t sprite_anchor_addr = 0;
    bool hud_sprt_squash = false;
    bool auto_ui_squash = false;

    // Function lists of the recompiler and the data_shards table, in file order.
    std::vector<uint32_t> data_shard_funcs;
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> hot_funcs;
    bool load_charge_batch = false;
    std::vector<uint32_t> load_charge_batch_funcs;

    // [load_accel.vsync_query]: the game's vertical-blank polling routine and the variables it
    // reads; all zero unless the five addresses are given together.
    uint32_t vsync_query_func = 0;
    uint32_t vsync_query_counter_addr = 0;
    uint32_t vsync_query_gpustat_ptr_addr = 0;
    uint32_t vsync_query_timer1_ptr_addr = 0;
    uint32_t vsync_query_timer1_cache_addr = 0;
    std::vector<uint32_t> event_horizon_sites;
    std::vector<uint32_t> event_horizon_extra_sites;
    bool event_horizon_any = false;

    // [widescreen.cull]: instruction sites by kind, in file order.
    std::vector<uint32_t> cull_bias_sites;
    std::vector<uint32_t> cull_range_sites;
    std::vector<uint32_t> cull_a1_sites;
    std::vector<uint32_t> cull_screen_x_sites;
    std::vector<uint32_t> cull_slti_sites;
    std::vector<uint32_t> cull_slti_lower_sites;
    std::vector<uint32_t> cull_bltz_sites;
    std::vector<uint32_t> cull_negsub_sites;
    std::vector<uint32_t> cull_vxrange_sites;
    std::vector<uint32_t> cull_depth_sites;
    std::vector<uint32_t> cull_plane_nx_sites;
    std::vector<uint32_t> cull_xclip_load_sites;
    std::vector<uint32_t> cull_nclip_keep_sites;
    std::vector<uint32_t> cull_branch_keep_sites;
    std::vector<WidescreenCullKeepSite> cull_keep_sites;
    std::vector<WidescreenAngleSite> cull_angle_sites;
    // [widescreen.cull.aspect_cone]: all zero and no sites when the table is absent.
    std::vector<WidescreenAspectConeSite> aspect_cone_sites;
    uint32_t aspect_cone_forward_addr = 0;
    uint32_t aspect_cone_object_type_offset = 0;
    uint32_t aspect_cone_object_reg = 0;
    uint32_t aspect_cone_x_reg = 0;
    uint32_t aspect_cone_z_reg = 0;
    uint32_t aspect_cone_y_reg = 0;
    uint32_t aspect_cone_hysteresis_pixels = 0;
    uint32_t aspect_cone_queue_reserve = 0;
    std::array<uint32_t, 3> aspect_cone_queue_count_addrs{};
    std::array<uint32_t, 3> aspect_cone_queue_capacities{};
    std::array<uint32_t, 3> aspect_cone_queue_type_masks{};
    uint32_t cull_guard_pixels = 0;
    uint32_t cull_activation_guard_pixels = 0;
    // The screen-size immediates automatic detection looks for.
    std::vector<uint32_t> cull_screen_w_imms{320, 321};
    std::vector<uint32_t> cull_screen_h_imms{224, 241};
    // [widescreen.backdrop] and [widescreen.dome].
    std::vector<uint32_t> backdrop_x_sites;
    std::vector<uint32_t> backdrop_unsquash_funcs;
    std::vector<uint32_t> dome_call_sites;
    bool cull_auto_screen_x = false;
    bool cull_auto_backdrop = false;

    // [widescreen]: presentation switches of the widened view.
    bool full_2d = false;
    bool gte_game_mode = false;
    bool precise_nclip = false;
    // The widened view is active only while this guest word holds one of the values.
    uint32_t gameplay_state_addr = 0;
    std::vector<uint32_t> gameplay_state_values;
    bool native_wide = true;
    bool native_wide_hud_corners = false;
    uint32_t native_wide_left_hud_packet_lo = 0;
    uint32_t native_wide_left_hud_packet_hi = 0;
    bool native_wide_backdrop = false;
    bool clear_reveal = false;
    bool native_wide_flat_backdrop = false;
    bool native_wide_phase_backdrop = false;
    bool native_wide_textured_edges = false;
    int32_t native_wide_textured_edge_scale = 0; // 0, or a percentage in [100, 400]
    bool native_wide_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> signed_x_bound_sites;
    bool offer = true; // stored only

    // [video] offer_vulkan: whether the Vulkan renderer may be offered at all.
    bool offer_vulkan = false;

    // [widescreen]: stored only.
    bool adaptive_view = false;
    bool offer_ultrawide = false;

    // [widescreen.bg2d]: the game's 2D background layers.
    uint32_t bg2d_count_site = 0;
    uint32_t bg2d_startcol_site = 0;
    uint32_t bg2d_startx_site = 0;
    uint32_t bg2d_stream_left_site = 0;
    uint32_t bg2d_stream_right_site = 0;
    uint32_t bg2d_bufbase_site = 0;
    uint32_t bg2d_cap_site = 0;
    uint32_t bg2d_layer_base = 0x800971F8;
    uint32_t bg2d_ring_base = 0x800A21B8;
    uint32_t bg2d_map_size_addr = 0x800CD338;
    uint32_t bg2d_layer_stride_addr = 0x8008EC10;
    uint32_t bg2d_ring_cols = 64;
    uint32_t bg2d_layer_count = 3;
    uint32_t bg2d_layer_struct_stride = 84;
    uint32_t bg2d_init_func = 0;
    uint32_t bg2d_packet_cap = 1000;
};

// Reads and validates the project file at `path` (the caller has chosen it; no search). Throws
// std::runtime_error at the first bad value; the text begins with the file or table name.
GameConfig load_game_config(const std::filesystem::path& path);

// The nearest of the file's folder and its 7 ancestors that holds ".gitignore", ".git" or
// "CMakeLists.txt"; the file's own folder when none does.
std::filesystem::path find_project_root(const std::filesystem::path& file);

// The file name without a trailing ".bin" or ".exe" in any letter case.
std::string derive_out_stem(const std::string& file_name);

} // namespace CorvaneV4
