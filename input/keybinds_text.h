#pragma once
// The value grammar of keybinds.ini, shared by the runtime's reader and the launcher's store so
// that a file written by either reads back the same on both.
#include <cstdint>
#include <functional>
#include <string>

struct KeybindPair {
    int32_t primary, alternate;
};

// "None" for 0 and codes SDL cannot name, "Mouse1".."Mouse5" for the mouse codes, else SDL's
// scancode name without control characters.
std::string keybinds_code_name(int32_t code);
// "primary" or "primary, alternate". The comma keys' own names hold a comma ("," and
// "Keypad ,"), which the file writes as it writes any name, so a name that is known whole wins
// over a split, and a split is taken where both halves are known; otherwise the first comma
// separates.
KeybindPair keybinds_split_value(const std::string& value);
// Walks a keybinds.ini text: each "key = value" line under a "[playerN]" section (N 1..5) gives
// the player (0..4), the key lowercased and the value's codes. Comment lines, lines of other
// sections and lines too long to be whole are passed over.
void keybinds_for_each_binding(
    const std::string& bytes,
    const std::function<void(int player, const std::string& key, KeybindPair pair)>& take);
