// One text through every reader of TOML files: the project file, the user's settings and their
// switches, game options, BIOS profiles, a mod's manifest, the mod store's state and the
// translation tables. None may crash or take long on any text, however deeply it nests or
// however many parts its keys have; each either reads it or refuses it with a message.
#include "config/bios_config.h"
#include "config/env_switch.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config/switch_store.h"
#include "config/user_settings.h"
#include "frontend/machine_layers.h"
#include "fuzz/fuzz_input.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_runtime_session.h"
#include "mods/text_xlate.h"
#include "mods/text_xlate_state.h"

#include <cstdlib>
#include <exception>
#include <string>

namespace {

template <typename Load> void quietly(Load load) {
    try {
        load();
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CorvaneV4;
    static const bool ready = [] {
        unsetenv("PSX_LANG");
        machine_layers_install();
        return true;
    }();
    (void)ready;
    // The library looks along a value's whole line for its comments, so a long line of many
    // values costs their product: seconds per reader under the fuzzer's instrumentation. Depth
    // and width show in a few kilobytes; the readers' size bound has tests of its own.
    if (size > 20 * 1024) return 0;
    const auto settings = fuzz_write_file("settings.toml", data, size);
    (void)load_user_settings(settings);
    (void)switch_store_load_file(settings, PSX_SWITCH_USER_FILE);
    psx_env_reset_cache();
    quietly([&] { (void)load_game_config(fuzz_write_file("game.toml", data, size)); });
    quietly([&] { (void)load_game_options(fuzz_write_file("game_options.toml", data, size)); });
    quietly([&] { (void)load_bios_config(fuzz_write_file("bios.toml", data, size)); });
    ModPackage package;
    std::string error;
    (void)ModPackageManager::read_manifest(fuzz_write_file("mod.toml", data, size), package,
                                           &error);
    fuzz_write_file("state.toml", data, size);
    ModPackageManager store(fuzz_scratch_dir());
    (void)store.load_state(&error);
    std::filesystem::create_directories(fuzz_scratch_dir() / "project/translations");
    fuzz_write_file("project/translations/table.toml", data, size);
    text_xlate::reset();
    quietly([] { text_xlate_init((fuzz_scratch_dir() / "project").c_str(), "en"); });
    text_xlate::reset();
    return 0;
}
