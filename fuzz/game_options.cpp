// The persistent game options: the declaration file and the saved values the runtime reads back.
#include "config/game_options.h"
#include "config/game_options_store.h"
#include "fuzz/fuzz_input.h"

#include <exception>

namespace {

uint32_t zero_byte(uint32_t) {
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz_write_file("game_options.toml", data, size);
    try {
        (void)CorvaneV4::load_game_options(path);
    } catch (const std::exception&) {
    }
    // The same text as a saved-values file of two armed options.
    static const uint32_t addrs[] = {0x80010000u, 0x80010002u};
    static const uint8_t sizes[] = {1, 2};
    static const char* const names[] = {"volume", "speed"};
    static const int32_t mins[] = {0, -5};
    static const int32_t maxs[] = {10, 500};
    game_options_set_guest_reader(zero_byte);
    game_options_configure(path.c_str(), addrs, sizes, names, mins, maxs, 2);
    (void)psx_game_option_store(0x80010000u, 3);
    char json[512];
    (void)game_options_debug_json(json, sizeof json);
    game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    game_options_set_guest_reader(nullptr);
    return 0;
}
