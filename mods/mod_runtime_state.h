#pragma once
// The one record the mod runtime keeps for the process: the package store, the plan in force,
// the latest resolve, sector indexes of the plan's disc items, and the flags the hooks share.
#include "mods/mod_package_manager.h"
#include "mods/mod_resolution.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace CorvaneV4 {

// Sector number -> indexes into the plan's writes or overlays, in plan order.
using ModSectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

struct RuntimeMods {
    ModPackageManager manager;
    ModResolution active;
    ModResolution last_resolution;
    ModSectorIndex raw_write_index;
    ModSectorIndex user_write_index;
    ModSectorIndex raw_overlay_index;
    ModSectorIndex user_overlay_index;
    std::string game_id;
    std::string last_error;
    std::string exe_fingerprint;
    std::string disc_fingerprint; // empty until a selection's rules need it (disc_fingerprint_read)
    bool disc_fingerprint_read = false;
    std::filesystem::path disc_path;
    std::filesystem::path effective_disc_path;
    uint32_t entry_address = 0;
    bool initialized = false;
    bool main_plan_done = false;
    bool disc_patches_enabled = false;
    bool disc_plan_rejected = false;
    // The boot hook refused the plan: a savestate restore must not write it either, until the
    // next commit or start says otherwise.
    bool boot_plan_rejected = false;
    const ModResolution::Plugin* current_plugin = nullptr;
};

// Created on first use by whichever entry point runs first.
RuntimeMods& runtime_mods();

// Empties and refills the four sector indexes from `active`.
void rebuild_sector_indexes(RuntimeMods& mods);

// Fingerprints `disc_path` into `disc_fingerprint` once the selection's rules look at it (a
// failure leaves it empty); hashing a whole image for rules that never read it would cost every
// start seconds. The digest is cached by the image's size and modification time.
void ensure_disc_fingerprint(RuntimeMods& mods);

// Drops the plan in force and everything derived from it (indexes, derived disc, flags).
void clear_active_plan(RuntimeMods& mods);

} // namespace CorvaneV4
