#pragma once
// What the TOML files and the debug server may write into the switch store
// (config/env_switch.h), checked against each switch's row: its name must be listed, the
// value must be of the row's type, and a file may set only user and game switches.
#include "config/switch_table.h"
#include "config/env_switch.h"

#include <toml.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace CorvaneV4 {

// A value as its file or request wrote it, by its own type.
struct SwitchValue {
    enum class Kind { boolean, integer, string, other } kind = Kind::other;
    bool boolean = false;
    long long integer = 0;
    std::string text; // the string's text
};

// What a switch of `type` accepts, as the error messages say it.
const char* switch_expected(SwitchType type);
// The text the readers see for `value` given to a switch of `type`: a flag takes true or false
// (read as "1" and "0"); a number an integer, or a string holding a whole number (decimal, 0x
// hexadecimal); a text a string. Empty when the value is not of the type.
std::optional<std::string> switch_value_text(SwitchType type, const SwitchValue& value);

// The value of a TOML value, by its TOML type.
SwitchValue switch_value_of(const toml::value& value);

// Reads the [switches] table of a parsed file into `layer` (the player's or the game's file),
// keyed by switch name. Returns one error per key it refused, each naming the file, the key and
// what was wanted; every other key of the table is set whatever the refused ones hold.
std::vector<std::string> switch_store_read_table(const toml::value& root, const std::string& file,
                                                 PsxSwitchLayer layer);
// The same for the file at `path`. A file that is absent, unreadable or not TOML gives nothing
// here: its own loader reports it.
std::vector<std::string> switch_store_load_file(const std::filesystem::path& path,
                                                PsxSwitchLayer layer);

// "default", "user_file", "game_file", "environment" or "debug_server".
const char* switch_layer_name(PsxSwitchLayer layer);

// A debug-server write. `now` says whether the running program will see the value: false when
// it has already read the switch once, so the value it keeps is the one it read.
struct SwitchSetResult {
    bool ok = false;
    std::string error; // why not, when !ok
    bool now = false;
};
SwitchSetResult switch_store_set(const char* name, const SwitchValue& value);

} // namespace CorvaneV4
