// The Genesis binding store: two players' keys and pad sources in settings.ini's
// [input.p1] and [input.p2], a player's 24 lines rewritten in place on every change.
#include "input/controller_map.h"
#include "setup/launcher_binds.h"
#include "setup/launcher_binds_internal.h"
#include "setup/launcher_console_binds.h"

#include "platform/host_gamepad.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Holds keys and pad sources for two players in memory, bound to one settings path. The accessors
// call ensure first, which loads the file on first use or when the path changes. Setters and reset
// check their indices, change memory and then write that one player's section, leaving the other
// player's section out of the write. Pad sources travel as a kind, an index and a direction, and
// parse_pad and pad_text convert them from and to the text in the file.
constexpr int kButtons = 12;
constexpr const char* kGenButtonNames[kButtons] = {"Up", "Down",  "Left", "Right", "A", "B",
                                                   "C",  "Start", "X",    "Y",     "Z", "Mode"};
// Both key tables and the pad table follow the order of kGenButtonNames, so an entry moved in one
// must move in all of them.
constexpr uint32_t kGenDefaultKeyP1[kButtons] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr uint32_t kGenDefaultKeyP2[kButtons] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
constexpr int kGenDefaultPad[kButtons] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// Kind 0 is unbound, 1 a button and 2 an axis. Direction is -1 or 1 and matters for an axis only;
// the other kinds carry 1.
struct PadSource {
    int kind, index, direction;
};

// Outer index is the player, 0 or 1, and inner index the button. The pad defaults are the same for
// both players, while the key defaults differ.
struct GenesisStore {
    std::string path;
    bool loaded = false;
    uint32_t keys[2][kButtons];
    PadSource pads[2][kButtons];
    void defaults(int p) {
        std::memcpy(keys[p], p == 0 ? kGenDefaultKeyP1 : kGenDefaultKeyP2, sizeof keys[p]);
        for (int b = 0; b < kButtons; ++b)
            pads[p][b] = {1, kGenDefaultPad[b], 1};
    }
};
GenesisStore s_gen;

PadSource parse_pad(const std::string& value) {
    const auto number = [](const std::string& text, int* out) {
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        // A colon may end the number because an axis has its direction behind it: in axis:4:- the
        // text 4:- yields 4. Values outside 0 to 255 are refused, and the output is then left
        // alone.
        if (text.empty() || (*end != '\0' && *end != ':') || v < 0 || v > 255) return false;
        *out = int(v);
        return true;
    };
    int index = 0;
    if (value.rfind("button:", 0) == 0 && number(value.substr(7), &index)) return {1, index, 1};
    if (value.rfind("axis:", 0) == 0 && number(value.substr(5), &index)) {
        const std::size_t last = value.rfind(':');
        // The sign is looked for after the last colon. For axis:4:- that is the minus, giving -1;
        // for plain axis:4 the last colon stands before the 4, so the direction is 1.
        const int dir = last + 1 < value.size() && value[last + 1] == '-' ? -1 : 1;
        return {2, index, dir};
    }
    // Text of no known form becomes unbound; it does not fall back to the button's default.
    return {0, 0, 1};
}

std::string pad_text(const PadSource& s) {
    if (s.kind == 1) return "button:" + std::to_string(s.index);
    if (s.kind == 2) return "axis:" + std::to_string(s.index) + (s.direction < 0 ? ":-" : ":+");
    return "none";
}

void read_file() {
    int player = -1;
    for (const std::string& raw : binds_read_lines(s_gen.path)) {
        if (raw.size() > 511) continue;
        const std::string text = trim_copy(raw);
        if (text.empty() || text[0] == '#' || text[0] == ';') continue;
        if (text[0] == '[') {
            // The header must match exactly after trimming. Another section sets -1, so its lines
            // are passed over.
            player = text == "[input.p1]" ? 0 : text == "[input.p2]" ? 1 : -1;
            continue;
        }
        const std::size_t eq = text.find('=');
        if (player < 0 || eq == std::string::npos) continue;
        const std::string key = trim_copy(text.substr(0, eq)),
                          value = trim_copy(text.substr(eq + 1));
        for (int b = 0; b < kButtons; ++b) {
            // Names are compared with their case, so key.up is not key.Up. A value without leading
            // digits reads as 0, which is unbound.
            if (key == std::string("key.") + kGenButtonNames[b])
                s_gen.keys[player][b] = uint32_t(std::strtoul(value.c_str(), nullptr, 10));
            if (key == std::string("pad.") + kGenButtonNames[b])
                s_gen.pads[player][b] = parse_pad(value);
        }
    }
}

void write_player(int p) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // All twelve keys go first and then all twelve pads, each under the names read_file looks for.
    for (int b = 0; b < kButtons; ++b)
        pairs.emplace_back(std::string("key.") + kGenButtonNames[b],
                           std::to_string(s_gen.keys[p][b]));
    for (int b = 0; b < kButtons; ++b)
        pairs.emplace_back(std::string("pad.") + kGenButtonNames[b], pad_text(s_gen.pads[p][b]));
    // Players count from 0 here and from 1 in the file, so player 0 goes to input.p1.
    launcher_ini_kv_write_many(s_gen.path, "input.p" + std::to_string(p + 1), pairs);
}

void ensure(const char* path) {
    const std::string p = path && path[0] ? path : "settings.ini";
    if (!s_gen.loaded || s_gen.path != p) lmk_genesis_binds_init(p.c_str());
}

bool in_range(int player, int button) {
    return player >= 0 && player < 2 && button >= 0 && button < kButtons;
}

} // namespace

extern "C" void lmk_genesis_binds_init(const char* path) {
    s_gen.path = path && path[0] ? path : "settings.ini";
    // Defaults for both players must be in place before reading, since the file may hold only some
    // of the lines.
    s_gen.defaults(0);
    s_gen.defaults(1);
    s_gen.loaded = true;
    read_file();
}

extern "C" uint32_t lmk_genesis_binds_get_key(const char* path, int player, int button) {
    ensure(path);
    return in_range(player, button) ? s_gen.keys[player][button] : 0;
}

extern "C" void lmk_genesis_binds_get_pad(const char* path, int player, int button, int* kind_out,
                                          int* index_out, int* direction_out) {
    ensure(path);
    // An index out of range reports an unbound source, so the outputs are filled in either way.
    // Null output pointers are skipped.
    const PadSource s = in_range(player, button) ? s_gen.pads[player][button] : PadSource{0, 0, 1};
    if (kind_out) *kind_out = s.kind;
    if (index_out) *index_out = s.index;
    if (direction_out) *direction_out = s.direction;
}

extern "C" void lmk_genesis_binds_set_key(const char* path, int player, int button, uint32_t code) {
    ensure(path);
    if (!in_range(player, button)) return;
    s_gen.keys[player][button] = code;
    write_player(player);
}

extern "C" void lmk_genesis_binds_set_pad(const char* path, int player, int button, int kind,
                                          int index, int direction) {
    ensure(path);
    if (!in_range(player, button)) return;
    // Input is brought to the forms parse_pad returns: an index below 0 becomes 0, a direction
    // becomes -1 or 1, and an unknown kind becomes unbound.
    s_gen.pads[player][button] = kind == 1 || kind == 2
                                     ? PadSource{kind, std::max(index, 0), direction < 0 ? -1 : 1}
                                     : PadSource{0, 0, 1};
    write_player(player);
}

extern "C" void lmk_genesis_binds_reset(const char* path, int player) {
    ensure(path);
    if (player < 0 || player > 1) return;
    s_gen.defaults(player);
    write_player(player);
}

extern "C" void genesis_pad_label(int kind, int index, int direction, char* out, size_t size) {
    if (!out || size == 0) return;
    std::string text = "(unbound)";
    if (kind == 2) {
        const char* name = host_gamepad_axis_name(index);
        // An axis label always ends in its sign, with the word axis standing in when the host has
        // no name.
        text = std::string(name && name[0] ? name : "axis") + (direction < 0 ? "-" : "+");
    } else if (kind == 1) {
        const char* name = host_gamepad_button_name(index);
        if (name && name[0]) text = name;
    }
    // Text longer than the buffer is cut, and the result is still terminated.
    std::snprintf(out, size, "%s", text.c_str());
}
