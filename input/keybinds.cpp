// keybinds.ini: reading, writing and querying the keyboard and mouse bindings.
#include "input/keybinds.h"

#include "platform/host_keys.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/runtime_paths.h"
#include "input/controller_map.h"
#include "input/host_reads.h"
#include "input/ini_text.h"
#include "input/keybinds_text.h"
#include "platform/atomic_file.h"
#include "platform/program_folders.h"

namespace {

constexpr int kSlots = 5;
constexpr int kInputs = 24;
constexpr int32_t kMouseFirst = 513, kMouseLast = 517;
// Longer lines are dropped whole rather than cut, so their tail never reads as a line.
constexpr std::size_t kMaxKeybindLine = 255;

struct ButtonRow {
    const char* name;
    const char* label;
    int32_t column; // byte offset of the input in a player row
    uint16_t bit;
};

constexpr ButtonRow s_buttons[kInputs] = {
    {"up", "Up", 0, 0x0010},
    {"down", "Down", 4, 0x0040},
    {"left", "Left", 8, 0x0080},
    {"right", "Right", 12, 0x0020},
    {"cross", "Cross (X)", 16, 0x4000},
    {"circle", "Circle (O)", 20, 0x2000},
    {"square", "Square", 24, 0x8000},
    {"triangle", "Triangle", 28, 0x1000},
    {"l1", "L1", 32, 0x0400},
    {"r1", "R1", 36, 0x0800},
    {"l2", "L2", 40, 0x0100},
    {"r2", "R2", 44, 0x0200},
    {"l3", "L3 (stick)", 48, 0x0002},
    {"r3", "R3 (stick)", 52, 0x0004},
    {"start", "Start", 56, 0x0008},
    {"select", "Select", 60, 0x0001},
    {"ls_up", "L-Stick Up", 64, 0},
    {"ls_down", "L-Stick Down", 68, 0},
    {"ls_left", "L-Stick Left", 72, 0},
    {"ls_right", "L-Stick Right", 76, 0},
    {"rs_up", "R-Stick Up", 80, 0},
    {"rs_down", "R-Stick Down", 84, 0},
    {"rs_left", "R-Stick Left", 88, 0},
    {"rs_right", "R-Stick Right", 92, 0},
};

constexpr int32_t s_default_binds[kInputs] = {82, 81, 80, 79,  27, 22, 29, 4,  20, 26, 8, 21,
                                              23, 28, 40, 229, 82, 81, 80, 79, 0,  0,  0, 0};

int32_t s_binds[kSlots][kInputs];
int32_t s_alt_binds[kSlots][kInputs];
std::string s_ini_path;

constexpr const char* kMouseNames[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

constexpr const char* kHeader =
    "# Corvane Keyboard Keybinds (keyboard -> DualShock).\n"
    "# Edit values and restart (the launcher's Controls page binds gamepads only).\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
    "# Each input accepts an optional SECOND binding after a comma - both\n"
    "# assert the input:  cross = X, Mouse1\n"
    "#\n"
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
    "#\n"
    "# Every player slot defaults to the same keyboard map; every keyboard is one\n"
    "# keyboard. Give a player's section other keys to share it (route that\n"
    "# player's port to \"Keyboard\" in the launcher).\n"
    "\n";

struct Alias {
    const char* name;
    int32_t code;
};

constexpr Alias kAliases[] = {
    {"enter", 40},   {"return", 40},       {"tab", 43},       {"space", 44},
    {"lshift", 225}, {"rshift", 229},      {"lctrl", 224},    {"rctrl", 228},
    {"lalt", 226},   {"ralt", 230},        {"backslash", 49}, {"esc", 41},
    {"escape", 41},  {"backspace", 42},    {"none", 0},       {"mouse1", 513},
    {"mouse2", 514}, {"mouse3", 515},      {"mouse4", 516},   {"mouse5", 517},
    {"lmb", 513},    {"mouse left", 513},  {"mmb", 514},      {"mouse middle", 514},
    {"rmb", 515},    {"mouse right", 515}, {"mouse x1", 516}, {"mouse x2", 517},
};

bool valid_player(int32_t player) {
    return player >= 1 && player <= kSlots;
}

bool held(const uint8_t* keys, int32_t code) {
    if (code >= 1 && code <= 511) return keys[code] != 0;
    if (code >= kMouseFirst && code <= kMouseLast)
        return (host_input_reads().mouse_buttons() >> (code - kMouseFirst)) & 1u;
    return false;
}

bool input_held(const uint8_t* keys, int32_t player, int i) {
    return held(keys, s_binds[player - 1][i]) || held(keys, s_alt_binds[player - 1][i]);
}

std::string code_name(int32_t code) {
    return keybinds_code_name(code);
}

std::string default_file_text() {
    std::string text = kHeader;
    char line[128];
    for (int p = 0; p < kSlots; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        text += line;
        for (int i = 0; i < kInputs; ++i) {
            const std::string primary = code_name(s_binds[p][i]);
            text += s_buttons[i].name;
            text.append(9 - std::min<std::size_t>(9, std::strlen(s_buttons[i].name)), ' ');
            text += " = " + primary;
            if (s_alt_binds[p][i] != 0) text += ", " + code_name(s_alt_binds[p][i]);
            text += "\n";
        }
        text += "\n";
    }
    return text;
}

int write_ini() {
    if (!platform::write_file_atomic(s_ini_path, default_file_text())) return 0;
    std::printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
    return 1;
}

int input_by_name(const std::string& key) {
    for (int i = 0; i < kInputs; ++i)
        if (key == s_buttons[i].name) return i;
    return -1;
}

int32_t code_of(const std::string& name) {
    return name_to_scancode(trim_copy(name).c_str());
}

void read_lines(const std::string& bytes) {
    keybinds_for_each_binding(bytes, [](int slot, const std::string& key, KeybindPair pair) {
        const int i = input_by_name(key);
        if (i < 0) return;
        s_binds[slot][i] = pair.primary;
        s_alt_binds[slot][i] = pair.alternate;
    });
    for (int p = 0; p < kSlots; ++p) {
        bool any = false;
        for (int i = 0; i < kInputs; ++i)
            any = any || s_binds[p][i] != 0;
        if (!any) std::memcpy(s_binds[p], s_default_binds, sizeof s_default_binds);
    }
}

struct DefaultsAtStart {
    DefaultsAtStart() { psx_keybinds_reset_all(); }
} s_defaults_at_start;

} // namespace

std::string keybinds_code_name(int32_t code) {
    if (code >= kMouseFirst && code <= kMouseLast) return kMouseNames[code - kMouseFirst];
    if (code < 1 || code > 511) return "None";
    const std::string name = ini_strip_controls(host_scancode_name(code));
    return name.empty() ? "None" : name;
}

KeybindPair keybinds_split_value(const std::string& value) {
    if (const int32_t whole = code_of(value)) return {whole, 0};
    const auto known = [](const std::string& part) {
        const std::string t = trim_copy(part);
        return t.empty() || code_of(t) != 0 || ini_lower(t) == "none";
    };
    std::size_t comma = value.find(',');
    for (std::size_t c = comma; c != std::string::npos; c = value.find(',', c + 1))
        if (known(value.substr(0, c)) && known(value.substr(c + 1))) {
            comma = c;
            break;
        }
    if (comma == std::string::npos) return {code_of(value), 0};
    return {code_of(value.substr(0, comma)), code_of(value.substr(comma + 1))};
}

void keybinds_for_each_binding(
    const std::string& bytes,
    const std::function<void(int player, const std::string& key, KeybindPair pair)>& take) {
    int slot = -1;
    std::istringstream in(bytes);
    std::string raw;
    while (std::getline(in, raw)) {
        if (raw.size() > kMaxKeybindLine) continue;
        const std::string line = trim_copy(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            const std::string name = line.substr(1, close == std::string::npos ? close : close - 1);
            slot = -1;
            if (name.rfind("player", 0) == 0) {
                const long n = std::strtol(name.c_str() + 6, nullptr, 10);
                if (n >= 1 && n <= kSlots) slot = static_cast<int>(n) - 1;
            }
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || slot < 0) continue;
        take(slot, ini_lower(trim_copy(line.substr(0, eq))),
             keybinds_split_value(trim_copy(line.substr(eq + 1))));
    }
}

extern "C" void psx_keybinds_reset_all(void) {
    for (int p = 0; p < kSlots; ++p) {
        std::memcpy(s_binds[p], s_default_binds, sizeof s_default_binds);
        std::memset(s_alt_binds[p], 0, sizeof s_alt_binds[p]);
    }
    s_ini_path.clear();
}

extern "C" int psx_keybinds_init(const char* argv0) {
    // Beside the executable, as input.ini is, wherever the program was started from.
    return psx_keybinds_init_path(
        (program_folders_for(exe_dir_from_argv(argv0)).config / "keybinds.ini").string().c_str());
}

extern "C" int psx_keybinds_init_path(const char* path) {
    s_ini_path = path && path[0] ? path : "keybinds.ini";
    if (s_ini_path.size() > 1023) s_ini_path = "keybinds.ini";
    std::ifstream f(s_ini_path, std::ios::binary);
    if (!f) {
        write_ini();
        return 0;
    }
    std::ostringstream bytes;
    bytes << f.rdbuf();
    read_lines(bytes.str());
    std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
    return 1;
}

extern "C" const char* psx_keybinds_path(void) {
    return s_ini_path.c_str();
}

extern "C" uint16_t psx_keybinds_pad_word(const uint8_t* key_state, int32_t player) {
    if (!key_state || !valid_player(player)) return 0xFFFF;
    uint16_t word = 0xFFFF;
    for (int i = 0; i < kFirstStickInput; ++i)
        if (input_held(key_state, player, i)) word &= uint16_t(~s_buttons[i].bit);
    return word;
}

extern "C" void psx_keybinds_sticks(const uint8_t* key_state, int32_t player, uint8_t out[4]) {
    if (!key_state || !out || !valid_player(player)) return;
    // In input order: ls_up, ls_down, ls_left, ls_right, rs_up, rs_down, rs_left, rs_right;
    // the later of a pair wins.
    static constexpr struct {
        int byte;
        uint8_t value;
    } kDirs[8] = {{1, 0x00}, {1, 0xFF}, {0, 0x00}, {0, 0xFF},
                  {3, 0x00}, {3, 0xFF}, {2, 0x00}, {2, 0xFF}};
    for (int d = 0; d < 8; ++d)
        if (input_held(key_state, player, kFirstStickInput + d))
            out[kDirs[d].byte] = kDirs[d].value;
}

extern "C" bool psx_keybinds_dpad_active(const uint8_t* key_state, int32_t player) {
    if (!key_state || !valid_player(player)) return false;
    for (int i = 0; i < 4; ++i)
        if (input_held(key_state, player, i)) return true;
    return false;
}

extern "C" bool psx_keybinds_any_held(const uint8_t* key_state, int32_t player) {
    if (!key_state || !valid_player(player)) return false;
    for (int i = 0; i < kInputs; ++i)
        if (input_held(key_state, player, i)) return true;
    return false;
}

extern "C" const int32_t* psx_keybinds_get(void) {
    return &s_binds[0][0];
}
extern "C" int32_t psx_keybinds_button_count(void) {
    return kInputs;
}
extern "C" const char* psx_keybinds_button_name(int32_t i) {
    return i >= 0 && i < kInputs ? s_buttons[i].name : "?";
}
extern "C" const char* psx_keybinds_button_label(int32_t i) {
    return i >= 0 && i < kInputs ? s_buttons[i].label : "?";
}
extern "C" int32_t psx_keybinds_get_button(int32_t player, int32_t i) {
    return valid_player(player) && i >= 0 && i < kInputs ? s_binds[player - 1][i] : 0;
}
extern "C" void psx_keybinds_set_button(int32_t player, int32_t i, int32_t code) {
    if (valid_player(player) && i >= 0 && i < kInputs) s_binds[player - 1][i] = code;
}
// A player outside 1..5 addresses player 1's alternates, as the launcher has always relied on.
extern "C" int32_t psx_keybinds_get_button_alt(int32_t player, int32_t i) {
    if (i < 0 || i >= kInputs) return 0;
    return s_alt_binds[valid_player(player) ? player - 1 : 0][i];
}
extern "C" void psx_keybinds_set_button_alt(int32_t player, int32_t i, int32_t code) {
    if (i >= 0 && i < kInputs) s_alt_binds[valid_player(player) ? player - 1 : 0][i] = code;
}
extern "C" void psx_keybinds_reset_player(int32_t player) {
    if (!valid_player(player)) return;
    std::memcpy(s_binds[player - 1], s_default_binds, sizeof s_default_binds);
    std::memset(s_alt_binds[player - 1], 0, sizeof s_alt_binds[player - 1]);
}
extern "C" int psx_keybinds_save(void) {
    if (s_ini_path.empty()) s_ini_path = "keybinds.ini";
    return write_ini();
}

extern "C" int32_t name_to_scancode(const char* text) {
    if (!text || !text[0]) return 0;
    if (const int32_t sc = host_scancode_from_name(text)) return sc;
    const std::string key = ini_lower(std::string(text).substr(0, 31));
    for (const Alias& a : kAliases)
        if (key == a.name) return a.code;
    return 0;
}
