// The SNES pad map: each player's twelve pad tokens in config.ini's [GamepadMap] (Controls,
// ControlsP2), read over the defaults and written back joined with ", ".
#include "input/controller_map.h"
#include "input/ini_text.h"
#include "setup/launcher_binds.h"
#include "setup/launcher_binds_internal.h"
#include "setup/launcher_console_binds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kTokens = 12;
// Listed in the order of the tokens on the ini line, which is not the launcher's input order.
constexpr const char* kDefaults[kTokens] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
// The map position of the launcher's inputs (up, down, left, right, a, b, x, y, l, r, start,
// select).
constexpr int kSnesUiToGamepadConfig[kTokens] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// Anything but 1 maps to the first player's key, so the reader and the writer turn away other
// players before calling this.
const char* key_of(int player) {
    return player == 1 ? "ControlsP2" : "Controls";
}

// 47 characters plus the terminator fill the 48-byte slot exactly; a longer token is cut.
void copy_token(char (&out)[48], const std::string& text) {
    std::snprintf(out, sizeof out, "%.47s", text.c_str());
}

bool token_eq(const char* a, const char* b) {
    return ini_lower(a ? a : "") == ini_lower(b ? b : "");
}

} // namespace

extern "C" void snes_gamepad_read_config_order(const char* config_ini, int player,
                                               char out[12][48]) {
    // Defaults go in first, so a missing line, a short list or a blank token leaves a default in
    // place, and an invalid player still gets a full map.
    for (int i = 0; i < kTokens; ++i)
        copy_token(out[i], kDefaults[i]);
    if (player < 0 || player > 1) return;
    bool in_map = false;
    // The scan does not stop at a match: a later matching line overwrites an earlier one token by
    // token, and slots it leaves out keep the earlier values.
    for (const std::string& raw : binds_read_lines(config_ini ? config_ini : "config.ini")) {
        const std::string text = trim_copy(raw);
        if (text.empty() || text[0] == '#' || text[0] == ';') continue;
        if (text[0] == '[') {
            const std::size_t close = text.find(']');
            // For "[GamepadMap]" the closing bracket is at 11, so 10 characters are taken; without
            // one, the rest of the line is the name.
            in_map =
                token_eq(text.substr(1, close == std::string::npos ? close : close - 1).c_str(),
                         "GamepadMap");
            continue;
        }
        const std::size_t eq = text.find('=');
        if (!in_map || eq == std::string::npos ||
            !token_eq(trim_copy(text.substr(0, eq)).c_str(), key_of(player)))
            continue;
        std::string value = text.substr(eq + 1);
        value = value.substr(0, value.find('#'));
        int n = 0;
        // A blank token still uses up its position. With "A,,B" slot 0 becomes A, slot 1 keeps its
        // value and slot 2 becomes B; then at is 5, past the size of 4, and the loop ends. Tokens
        // after the twelfth are ignored.
        for (std::size_t at = 0; at <= value.size() && n < kTokens; ++n) {
            const std::size_t comma = std::min(value.find(',', at), value.size());
            const std::string token = trim_copy(value.substr(at, comma - at));
            if (!token.empty()) copy_token(out[n], token);
            at = comma + 1;
        }
    }
}

// Expects the tokens in ini order, not in the order snes_gamepad_read_controls returns.
extern "C" void snes_gamepad_write_config_order(const char* config_ini, int player,
                                                char tokens[12][48]) {
    if (player < 0 || player > 1) return;
    std::string value;
    for (int i = 0; i < kTokens; ++i)
        value += (i ? ", " : "") + std::string(tokens[i]);
    launcher_ini_kv_write(config_ini ? config_ini : "config.ini", "GamepadMap", key_of(player),
                          value);
}

// Reorders from ini to launcher order: out[4], the a input, takes order[6], which is "B" by
// default.
extern "C" void snes_gamepad_read_controls(const char* config_ini, int player, char out[12][48]) {
    char order[12][48];
    snes_gamepad_read_config_order(config_ini, player, order);
    for (int i = 0; i < kTokens; ++i)
        std::memcpy(out[i], order[kSnesUiToGamepadConfig[i]], sizeof out[i]);
}

extern "C" void snes_gamepad_reset_player(const char* config_ini, int player) {
    char tokens[12][48];
    for (int i = 0; i < kTokens; ++i)
        copy_token(tokens[i], kDefaults[i]);
    snes_gamepad_write_config_order(config_ini, player, tokens);
}

// Tells a caller which ini slot belongs to a launcher input: 10 (start) gives 5, 11 (select) gives
// 4, and an input out of range gives -1.
extern "C" int snes_gamepad_position(int input) {
    return input >= 0 && input < kTokens ? kSnesUiToGamepadConfig[input] : -1;
}

extern "C" void snes_gamepad_label(const char* token, char* out, size_t size) {
    if (!out || size == 0) return;
    static const struct {
        const char* token;
        const char* label;
    } kLabels[] = {{"DpadUp", "D-Pad Up"},
                   {"DpadDown", "D-Pad Down"},
                   {"DpadLeft", "D-Pad Left"},
                   {"DpadRight", "D-Pad Right"},
                   {"Back", "Back"},
                   {"Guide", "Guide"},
                   {"Start", "Start"},
                   {"L2", "L2"},
                   {"R2", "R2"},
                   {"L3", "L3"},
                   {"R3", "R3"},
                   {"L1", "L1"},
                   {"Lb", "L1"},
                   {"R1", "R1"},
                   {"Rb", "R1"}};
    const std::string t = token ? token : "";
    // An unlisted token such as "A" is shown as it stands, cut to 31 characters; the loop below
    // replaces a listed one regardless of case, so "lb" and "L1" both read "L1".
    std::string text = t.empty() ? "(unbound)" : t.substr(0, 31);
    for (const auto& l : kLabels)
        if (token_eq(t.c_str(), l.token)) text = l.label;
    std::snprintf(out, size, "%s", text.c_str());
}
