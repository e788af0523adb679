#pragma once
// What the program's start asks of the mod runtime and the text translation: set-up, the
// commit of the selection for one launch, and the language.
#include <cstdint>
#include <filesystem>
#include <string>

struct RecompLauncherCModProvider;

namespace CorvaneV4 {

// Starts (or restarts) the runtime for the game: the store under `mods_root`, the saved
// selection, the main executable's fingerprint. False (with the reason in `error`) means the
// session goes on without mods: every hook and commit then does nothing.
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id,
                            uint32_t entry_pc, const std::string& stock_exe, std::string& error);
// Resolves the selection against the stock disc, proves its overlays, builds or reuses its
// derived disc, saves the selection and makes the plan active. False means the launch cannot go
// on with the selected mods; the previous plan stays in force.
bool mod_runtime_commit(const std::string& disc_path, std::string& error);
// Drops the active plan for a vanilla netplay session; the saved selection stays.
bool mod_runtime_clear_for_netplay(std::string& error);
// The derived disc to mount instead of the stock image; empty when the plan has none.
const std::filesystem::path& mod_runtime_effective_disc_path();
// The active plan's fingerprint; empty while no plan is active.
const std::string& mod_runtime_fingerprint();
// The launcher's window onto the package store.
const RecompLauncherCModProvider* mod_runtime_launcher_provider();

} // namespace CorvaneV4

extern "C" {
// Calls the activation of every trusted plugin of the committed selection.
void mod_runtime_activate_plugins(void);
// Disc sectors read from now on get the plan's disc patches.
void mod_runtime_enable_disc_patches(void);
// Puts the plan's executable patches back after a savestate was loaded.
void mod_runtime_on_savestate_loaded(void);
// Translation tables below base/translations in the language (PSX_LANG wins).
void text_xlate_init(const char* base_folder, const char* default_language);
void text_xlate_set_language(const char* language);
}
