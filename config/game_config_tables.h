#pragma once
// The table readers of the project-file loader, one per block of game.toml. Each reads its
// tables from the parsed document into the record and throws at the first bad value.
#include "config/game_config.h"

#include <toml.hpp>

#include <filesystem>
#include <string>

namespace CorvaneV4 {

struct GameConfigSource {
    const toml::value& document;
    std::string file;                   // absolute path, the head of most messages
    std::filesystem::path project_root; // base of every project-relative path
};

void read_netplay_block(const GameConfigSource& source, GameConfig& config);
// `exe_text` is the game table's exe (or rom) string as written; it names the output stem.
void read_recompiler_block(const GameConfigSource& source, const std::string& exe_text,
                           GameConfig& config);
void read_function_lists(const GameConfigSource& source, GameConfig& config);
void read_vsync_query_block(const GameConfigSource& source, GameConfig& config);
// [widescreen] and its sub-tables.
void read_widescreen_block(const GameConfigSource& source, GameConfig& config);

// The runtime, localization, timing, video, audio and controller tables.
RuntimeConfig parse_runtime_block(const toml::value& document,
                                  const std::filesystem::path& project_root);

} // namespace CorvaneV4
