// The launcher's binding facade: picks the stores of the model's console, keeps the model's
// binding and pad labels in step with them, and reads and writes the hotkeys of config.ini.
#include "setup/launcher_binds.h"
#include "setup/launcher_binds_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/controller_map.h"
#include "input/ini_text.h"
#include "input/keybinds_text.h"
#include "setup/launcher_generic_keybinds.h"
#include "setup/launcher_psx_keybinds.h"
#include "setup/launcher_psx_pad_binds.h"
#include "platform/atomic_file.h"
#include "setup/launcher_model.h"

namespace {

// Keeps the launcher's labels in step with the binding files and edits INI files while keeping
// their other lines. launcher_binds_load comes first: it records the file paths in the shared
// s_paths, which the path getters and the PSX label code read later, then fills the model from the
// PSX stores or through the loader for other consoles. Hotkey labels start from the built-in table
// and are then overridden by config.ini. INI writes change a list of lines in memory and save the
// whole file once.
constexpr int kPlayers = kBindsPlayers, kInputs = kBindsInputs, kKeyPlayers = kBindsKeyPlayers;
constexpr int kHotkeys = 16;
constexpr int kSourceGamepad = 2;

// The position in this table is the hotkey's index in hotkey_label and launcher_hotkey_key, so
// reordering entries changes what an index means. The key is the name in config.ini's [KeyMap];
// the label is shown until that file gives another.
constexpr struct {
    const char* key;
    const char* label;
} kHotkeyKey[kHotkeys] = {
    {"Fullscreen", "Alt+Return"}, {"Reset", "Ctrl+R"},      {"Pause", "Shift+P"},
    {"PauseDimmed", "P"},         {"Turbo", "Tab"},         {"WindowBigger", ""},
    {"WindowSmaller", ""},        {"VolumeUp", "Keypad +"}, {"VolumeDown", "Keypad -"},
    {"DisplayPerf", "F"},         {"ToggleRenderer", "R"},  {"SolarBrighter", ""},
    {"SolarDimmer", ""},          {"SolarLive", ""},        {"Rewind", "F8"},
    {"SaveStateMenu", "F7"}};

struct BindsPaths {
    std::string config_ini = "config.ini";
    std::string keybinds = "keybinds.ini";
    // Tells a path the caller gave from the default name; when it is false, binds_store_path
    // returns the fallback its caller passes instead.
    bool keybinds_given = false;
};
BindsPaths s_paths;

} // namespace

bool binds_profile_is(const LauncherModel* m, const char* code) {
    return m && m->profile && m->profile->system && std::strcmp(m->profile->system, code) == 0;
}

// input.ini lives beside keybinds.ini.
std::string psx_input_ini_path() {
    const std::size_t slash = s_paths.keybinds.find_last_of("/\\");
    // "cfg/keybinds.ini" gives "cfg/input.ini"; a bare file name, or a folder part of 1024
    // characters or more, gives plain "input.ini".
    if (slash == std::string::npos || slash >= 1023) return "input.ini";
    return s_paths.keybinds.substr(0, slash + 1) + "input.ini";
}

const std::string& binds_keybinds_path() {
    return s_paths.keybinds;
}
const std::string& binds_config_ini_path() {
    return s_paths.config_ini;
}

// "Gamepad" counts as a placeholder, so such a name is replaced just like an empty one.
bool usable_pad_name(const char* name) {
    return name && name[0] && std::strcmp(name, "Gamepad") != 0;
}

std::string fallback_pad_name(const std::string& guid) {
    if (guid.empty()) return "Controller";
    if (guid.size() < 8) return "Controller " + guid;
    return "Controller \xE2\x80\xA6" + guid.substr(guid.size() - 8);
}

// Player p counts from 0. Players from kKeyPlayers on have no keyboard slots and show as unbound.
// Pad labels are looked up by GUID, so two players with the same pad show the same bindings.
void reload_psx_player(LauncherModel* m, int p) {
    const std::string input_ini = psx_input_ini_path();
    const char* guid = m->settings.pad_guid[p];
    for (int i = 0; i < kInputs; ++i) {
        const bool keys = p < kKeyPlayers;
        set_label(m->key_label[p][i],
                  keys ? scancode_label(lmk_psx_binds_get_slot(s_paths.keybinds.c_str(), p, i, 0))
                       : "(unbound)");
        set_label(m->key2_label[p][i],
                  keys ? scancode_label(lmk_psx_binds_get_slot(s_paths.keybinds.c_str(), p, i, 1))
                       : "(unbound)");
        char pad[32];
        lmk_psx_pad_binds_label(input_ini.c_str(), guid, i, pad, sizeof pad);
        set_label(m->pad_label[p][i], pad);
    }
}

namespace {

std::string trim_blanks(const std::string& text) {
    const std::size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
}

bool iequals(const std::string& a, const char* b) {
    return ini_lower(a) == ini_lower(b);
}

// Each hotkey config.ini's [KeyMap] names gets its text as label.
void read_hotkey_labels(LauncherModel* m) {
    std::istringstream in(launcher_read_whole(s_paths.config_ini));
    bool in_keymap = false;
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string line = trim_blanks(raw);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            // Without a closing bracket the rest of the line is the name. For "[KeyMap]" the
            // bracket is at 7, so six characters from 1 are taken.
            in_keymap =
                iequals(line.substr(1, close == std::string::npos ? close : close - 1), "KeyMap");
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!in_keymap || eq == std::string::npos) continue;
        const std::string key = trim_blanks(line.substr(0, eq));
        std::string value = line.substr(eq + 1);
        // Text after # is dropped, so "Ctrl+R # restart" shows as "Ctrl+R". An empty value clears
        // the default label, and of two lines for one key the later one shows.
        value = trim_blanks(value.substr(0, value.find('#')));
        for (int h = 0; h < kHotkeys; ++h)
            if (iequals(key, kHotkeyKey[h].key)) set_label(m->hotkey_label[h], value);
    }
}

} // namespace

const char* launcher_hotkey_key(int index) {
    return index >= 0 && index < kHotkeys ? kHotkeyKey[index].key : "";
}

std::string scancode_label(uint32_t code) {
    const std::string name = code == 0 ? "None" : keybinds_code_name(int32_t(code));
    return name == "None" ? "(unbound)" : name;
}

std::string launcher_read_whole(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream bytes;
    if (f) bytes << f.rdbuf();
    return bytes.str();
}

// Pairs are applied in turn to the same list of lines, so a section added for the first key is
// found again for the second.
bool launcher_ini_kv_write_many(const std::string& path, const std::string& section,
                                const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<std::string> lines = binds_read_lines(path);
    const auto first_char = [](const std::string& l) {
        const std::size_t i = l.find_first_not_of(" \t");
        return i == std::string::npos ? '\0' : l[i];
    };
    for (const auto& [key, value] : pairs) {
        const std::string new_line = ini_strip_controls(key) + " = " + ini_strip_controls(value);
        // lines.size() stands for "not found". The loop ends at the first section with the name,
        // so a second one of the same name is left alone.
        std::size_t header = lines.size();
        for (std::size_t i = 0; i < lines.size() && header == lines.size(); ++i) {
            const std::string t = trim_blanks(lines[i]);
            if (first_char(lines[i]) != '[') continue;
            const std::size_t close = t.find(']');
            if (iequals(t.substr(1, close == std::string::npos ? close : close - 1),
                        section.c_str()))
                header = i;
        }
        if (header == lines.size()) {
            if (!lines.empty() && !lines.back().empty()) lines.push_back("");
            lines.push_back("[" + ini_strip_controls(section) + "]");
            lines.push_back(new_line);
        } else {
            std::size_t end = header + 1;
            while (end < lines.size() && first_char(lines[end]) != '[')
                ++end;
            std::size_t insert_at = header + 1;
            bool replaced = false;
            for (std::size_t i = header + 1; i < end && !replaced; ++i) {
                // A commented-out setting ("# Key = ...") becomes the live one.
                std::string t = trim_blanks(lines[i]);
                // Moves past the last line with text, so a new key lands before the blank lines
                // that close the section: header at 0, "A = 1" at 1, a blank at 2 and the next
                // header at 3 give 2.
                if (!t.empty()) insert_at = i + 1;
                if (!t.empty() && t[0] == '#') t = trim_blanks(t.substr(1));
                const std::size_t eq = t.find('=');
                if (eq == std::string::npos || !iequals(trim_blanks(t.substr(0, eq)), key.c_str()))
                    continue;
                lines[i] = new_line;
                replaced = true;
            }
            if (!replaced) lines.insert(lines.begin() + std::ptrdiff_t(insert_at), new_line);
        }
    }
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return platform::write_file_atomic(path, out);
}

bool launcher_ini_kv_write(const std::string& path, const std::string& section,
                           const std::string& key, const std::string& value) {
    return launcher_ini_kv_write_many(path, section, {{key, value}});
}

// Drops the CR of CR-LF ends but keeps blank lines, so a rewrite keeps the layout. A final newline
// adds no empty line: "a\r\nb\n" gives two lines.
std::vector<std::string> binds_read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(launcher_read_whole(path));
    std::string raw;
    while (std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        lines.push_back(raw);
    }
    return lines;
}

std::string binds_store_path(const char* fallback) {
    return s_paths.keybinds_given ? s_paths.keybinds : fallback;
}

extern "C" void launcher_binds_load(LauncherModel* model, const char* config_ini_path,
                                    const char* keybinds_path) {
    // Paths are stored before the model is checked, so a call with a null model still sets them
    // for later readers. An empty keybinds path counts as not given, while an empty config path is
    // kept as it is.
    s_paths.config_ini = config_ini_path ? config_ini_path : "config.ini";
    s_paths.keybinds_given = keybinds_path && keybinds_path[0];
    s_paths.keybinds = s_paths.keybinds_given ? keybinds_path : "keybinds.ini";
    if (!model) return;
    if (binds_profile_is(model, "psx")) {
        binds_set_zapper_writer(nullptr);
        lmk_psx_binds_init(s_paths.keybinds.c_str());
        lmk_psx_pad_binds_init(psx_input_ini_path().c_str());
        launcher_binds_hydrate_psx_pad_names(model);
        for (int p = 0; p < kPlayers; ++p)
            reload_psx_player(model, p);
    } else {
        binds_load_console(model);
    }
    // Defaults go in first on each load, so a hotkey no longer named in config.ini loses its
    // earlier text.
    for (int h = 0; h < kHotkeys; ++h)
        set_label(model->hotkey_label[h], kHotkeyKey[h].label);
    read_hotkey_labels(model);
}

extern "C" void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
    if (!binds_profile_is(m, "psx")) return;
    const std::string input_ini = psx_input_ini_path();
    for (int p = 0; p < kPlayers; ++p) {
        const char* guid = m->settings.pad_guid[p];
        if (m->settings.player_source[p] != kSourceGamepad || !guid[0] ||
            usable_pad_name(m->pad_display_name[p]))
            continue;
        char stored[64];
        lmk_psx_pad_binds_name(input_ini.c_str(), guid, stored, sizeof stored);
        // A stored name that is empty or the placeholder gives way to one made from the GUID's
        // end, so the player's pad still gets a name to show.
        set_label(m->pad_display_name[p],
                  usable_pad_name(stored) ? std::string(stored) : fallback_pad_name(guid));
    }
}
