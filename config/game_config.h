#pragma once
// The game's project file, game.toml: its record and its loader.
#include "config/runtime_config.h"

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

    // [video] offer_vulkan: whether the Vulkan renderer may be offered at all.
    bool offer_vulkan = false;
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
