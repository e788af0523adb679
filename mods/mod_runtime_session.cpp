#include "mods/mod_runtime_session.h"

// No package store exists yet: the runtime is ready with nothing installed, so every
// selection is empty and committing it always succeeds.
namespace CorvaneV4 {

bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id,
                            uint32_t entry_pc, const std::string& stock_exe, std::string& error) {
    (void)mods_root;
    (void)game_id;
    (void)entry_pc;
    (void)stock_exe;
    error.clear();
    return true;
}

bool mod_runtime_commit(const std::string& disc_path, std::string& error) {
    (void)disc_path;
    error.clear();
    return true;
}

bool mod_runtime_clear_for_netplay(std::string& error) {
    error.clear();
    return true;
}

} // namespace CorvaneV4

extern "C" void mod_runtime_activate_plugins(void) {}
