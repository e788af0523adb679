// The generic keyboard store's keybinds.ini, read and written whole.
#include "setup/launcher_generic_keybinds.h"

#include "platform/host_keys.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "input/controller_map.h"
#include "input/ini_text.h"
#include "setup/launcher_binds_internal.h"
#include "platform/atomic_file.h"

namespace {

// Keeps a table of scancodes for two players in memory and converts it to and from key names in an
// ini file. Init resets the table, works out the path and then either parses the file or saves the
// defaults as a new one. Setting a button or resetting a player touches memory only, so a save
// must follow to keep the change. Reading a player turns a keyboard state array into a button word
// through the same table.
constexpr int kButtons = 16;
constexpr const char* kButtonNames[kButtons] = {"a",     "b",      "x",  "y",    "l",    "r",
                                                "start", "select", "up", "down", "left", "right",
                                                "l2",    "r2",     "l3", "r3"};
// Scancodes in the order of kButtonNames; the two zeros leave l3 and r3 unbound.
constexpr uint32_t kPlayer1Defaults[kButtons] = {27, 29, 22, 4,  6,  25, 40, 229,
                                                 82, 81, 80, 79, 20, 8,  0,  0};
// Button word bit of each button; l2, r2, l3 and r3 have none.
constexpr int kWordBit[kButtons] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4, -1, -1, -1, -1};

constexpr const char* kHeader =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Player 2 is unbound by default \xE2\x80\x94 fill in keys to enable a second\n"
    "# keyboard player.\n"
    "\n\n";

// The row index is the player, 0 or 1, and a code of 0 means unbound. The constructor fills in the
// defaults, so lookups made before init already give usable values.
struct GenericKeybinds {
    uint32_t binds[2][kButtons];
    std::string path = "keybinds.ini";
    GenericKeybinds() { reset(); }
    void reset() {
        std::memcpy(binds[0], kPlayer1Defaults, sizeof kPlayer1Defaults);
        std::memset(binds[1], 0, sizeof binds[1]);
        path = "keybinds.ini";
    }
};
GenericKeybinds s_keys;

int slot(int player) {
    return player == 2 ? 1 : 0;
}

void read_text(const std::string& bytes) {
    // No section is open at first, so assignments above the first header are dropped.
    int player = -1;
    std::istringstream in(bytes);
    std::string raw;
    while (std::getline(in, raw)) {
        // An overlong line is skipped whole, not cut, so no half-read key name gets bound.
        if (raw.size() > 255) continue;
        const std::string line = trim_copy(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            // For [player1] the bracket is at 8, so 7 characters are taken. Without a closing
            // bracket the rest of the line is the name.
            const std::string name = line.substr(1, close == std::string::npos ? close : close - 1);
            // An unknown section sets -1, which keeps its lines from landing in the previous
            // player's row.
            player = name == "player1" ? 0 : name == "player2" ? 1 : -1;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (player < 0 || eq == std::string::npos) continue;
        const std::string key = ini_lower(trim_copy(line.substr(0, eq)));
        // The key side was lowercased, so START and start both match. A value that names no key
        // stores 0, which unbinds the button instead of keeping its default.
        for (int b = 0; b < kButtons; ++b)
            if (key == kButtonNames[b])
                s_keys.binds[player][b] = binds_key_from_name(trim_copy(line.substr(eq + 1)));
    }
}

} // namespace

uint32_t binds_key_from_name(const std::string& value) {
    if (value.empty()) return 0;
    // The host's own names come first; the aliases below serve spellings it does not know, such as
    // lshift. A result of 0 means no match in both steps.
    if (const int32_t sc = host_scancode_from_name(value.c_str())) return uint32_t(sc);
    static constexpr struct {
        const char* name;
        uint32_t code;
    } kAliases[] = {{"enter", 40},     {"return", 40},  {"tab", 43},    {"space", 44},
                    {"lshift", 225},   {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},
                    {"backslash", 49}, {"esc", 41},     {"escape", 41}, {"backspace", 42}};
    const std::string lower = ini_lower(value.substr(0, 31));
    for (const auto& a : kAliases)
        if (lower == a.name) return a.code;
    return 0;
}

std::string binds_key_name(uint32_t code) {
    // Code 0 and codes past 511 have no name to look up. The result is never empty, so a saved
    // line always has a value after its equals sign.
    if (code < 1 || code > 511) return "None";
    const std::string name = ini_strip_controls(host_scancode_name(int32_t(code)));
    return name.empty() ? "None" : name;
}

extern "C" int loomkit_keybinds_save(void) {
    std::string text = kHeader;
    for (int p = 0; p < 2; ++p) {
        text += p == 0 ? "[player1]\n" : "[player2]\n";
        for (int b = 0; b < kButtons; ++b) {
            char line[64];
            // Names are padded to seven characters so the equals signs line up; the longest,
            // select, has six.
            std::snprintf(line, sizeof line, "%-7s = ", kButtonNames[b]);
            text += line + binds_key_name(s_keys.binds[p][b]) + "\n";
        }
        text += "\n";
    }
    if (!platform::write_file_atomic(s_keys.path, text)) return 0;
    std::printf("[Keybinds] Wrote %s\n", s_keys.path.c_str());
    return 1;
}

extern "C" int loomkit_keybinds_init(const char* path) {
    // Resetting first keeps bindings of an earlier load from surviving for buttons the new file
    // leaves out.
    s_keys.reset();
    const std::string given = path ? path : "";
    const std::size_t slash = given.find_last_of("/\\");
    // Both slash kinds count, so games/x.sfc gives games/keybinds.ini. A path without a slash, or
    // with the last one at 498 or later, keeps the plain name set by reset.
    if (slash != std::string::npos && slash < 498)
        s_keys.path = given.substr(0, slash + 1) + "keybinds.ini";
    std::error_code ec;
    // The table holds the defaults at this point, so that is what the new file receives.
    if (!std::filesystem::exists(s_keys.path, ec)) return loomkit_keybinds_save();
    std::ifstream f(s_keys.path, std::ios::binary);
    if (!f) return 0;
    std::ostringstream bytes;
    bytes << f.rdbuf();
    read_text(bytes.str());
    std::printf("[Keybinds] Loaded %s\n", s_keys.path.c_str());
    return 1;
}

extern "C" int loomkit_keybinds_button_count(void) {
    return kButtons;
}

extern "C" const char* loomkit_keybinds_button_name(int i) {
    return i >= 0 && i < kButtons ? kButtonNames[i] : "?";
}

extern "C" uint32_t loomkit_keybinds_get_button(int player, int button) {
    return button >= 0 && button < kButtons ? s_keys.binds[slot(player)][button] : 0;
}

extern "C" void loomkit_keybinds_set_button(int player, int button, uint32_t code) {
    if (button >= 0 && button < kButtons) s_keys.binds[slot(player)][button] = code;
}

extern "C" void loomkit_keybinds_reset_player(int player) {
    if (slot(player) == 1)
        std::memset(s_keys.binds[1], 0, sizeof s_keys.binds[1]);
    else
        std::memcpy(s_keys.binds[0], kPlayer1Defaults, sizeof kPlayer1Defaults);
}

extern "C" uint16_t loomkit_keybinds_read_player(const uint8_t* keys, int player) {
    if (!keys) return 0;
    uint16_t word = 0;
    for (int b = 0; b < kButtons; ++b) {
        const uint32_t code = s_keys.binds[slot(player)][b];
        // The state is indexed by scancode and must hold 512 entries. The test for a negative bit
        // comes first because l2, r2, l3 and r3 have no place in the word. With the defaults,
        // holding 27 and 40 (a and start) sets bits 3 and 8, giving 0x108.
        if (kWordBit[b] >= 0 && code != 0 && code < 512 && keys[code])
            word |= uint16_t(1u << kWordBit[b]);
    }
    return word;
}
