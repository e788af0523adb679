#pragma once
// What the program's start asks of the mod runtime and the text translation: set-up, the
// commit of the selection for one launch, and the language.
#include <cstdint>
#include <filesystem>
#include <string>

namespace CorvaneV4 {

// Prepares the mod runtime for the game. False (with the reason in `error`) means the session
// goes on without mods.
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id,
                            uint32_t entry_pc, const std::string& stock_exe, std::string& error);
// Fixes the selected mods for this launch. False means the launch cannot go on with them.
bool mod_runtime_commit(const std::string& disc_path, std::string& error);
// Empties the active and pending selection for a vanilla netplay session.
bool mod_runtime_clear_for_netplay(std::string& error);

} // namespace CorvaneV4

extern "C" {
// Calls the activation of every trusted plugin of the committed selection.
void mod_runtime_activate_plugins(void);
// Translation tables below base/translations in the language (PSX_LANG wins).
void text_xlate_init(const char* base_folder, const char* default_language);
void text_xlate_set_language(const char* language);
}
