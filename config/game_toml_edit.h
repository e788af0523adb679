#pragma once
// Edits of the project file in place that keep the author's layout and comments.
#include <filesystem>
#include <string>

namespace CorvaneV4 {

// Sets `key` = true/false in the [controller] table of the project file, changing or adding that
// one line and keeping every other line as it was (CR-LF line ends become LF). A missing file is
// created; an existing one that cannot be read, or a key that is not a bare TOML key, leaves the
// file untouched. False when the file was not changed.
bool upsert_game_toml_controller_bool(const std::filesystem::path& config_path,
                                      const std::string& key, bool value);

} // namespace CorvaneV4
