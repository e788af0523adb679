#pragma once
// The game settings a project declares in game_options.toml as persistent game options: guest
// RAM values the runtime saves at exit and offers back on the next start.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {

struct GameOption {
    std::string name;           // key under which the value is saved
    uint32_t addr = 0;          // guest address of the value
    uint32_t size = 1;          // bytes, 1 or 2
    uint32_t init_store_pc = 0; // the game's initialising store; kept, not used
    bool has_range = false;     // `max` was given
    int64_t min = 0;
    int64_t max = 0;
};

struct GameOptions {
    std::vector<GameOption> options; // file order
};

// Reads game_options.toml. An empty path or one naming nothing gives an empty list; a bad
// entry throws std::runtime_error (or the TOML library's error) and rejects the whole file.
GameOptions load_game_options(const std::filesystem::path& path);

} // namespace CorvaneV4
