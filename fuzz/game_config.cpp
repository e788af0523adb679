// The project file: any text as game.toml either loads or is refused with an exception.
#include "config/game_config.h"
#include "fuzz/fuzz_input.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz_write_file("game.toml", data, size);
    try {
        (void)CorvaneV4::load_game_config(path);
    } catch (const std::exception&) {
    }
    return 0;
}
