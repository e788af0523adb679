// input.ini: the gamepad map the runtime reads at start-up (written with the defaults when
// missing). Unknown sections, keys and names are ignored; only well-formed device GUIDs get
// maps of their own.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "input/ini_text.h"
#include "input/keybinds.h"
#include "input/pad_settings.h"
#include "input/player_input.h"
#include "platform/atomic_file.h"
#include "platform/program_folders.h"
#include "platform/runtime_paths.h"

namespace {

std::string default_input_ini() {
    std::string text =
        "; Corvane input mapping. PSX buttons are active when any listed source is pressed.\n"
        "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
        "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
        "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
        "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are "
        "digital.\n"
        "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
        "\n"
        "[controller]\n"
        "enabled = true\n"
        "device = 0\n"
        "deadzone = 3277\n"
        "\n"
        "[mapping]\n";
    for (int i = 0; i < kPadInputCount; ++i)
        text += std::string(controller_map[i].name) + " = " + controller_default_source(i) + "\n";
    return text;
}

// The leading decimal integer (optional sign), 0 when there is none, clamped to 0..32767.
int32_t parse_deadzone(const std::string& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    long long n = 0;
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i)
        n = std::min<long long>(n * 10 + (value[i] - '0'), 1LL << 40);
    if (negative) n = -n;
    return static_cast<int32_t>(std::clamp<long long>(n, 0, 32767));
}

void read_input_ini(const std::string& bytes) {
    std::string section;
    ControllerMap* device_map = nullptr;
    bool enabled = true;
    std::istringstream in(bytes);
    std::string raw;
    while (std::getline(in, raw)) {
        if (raw.size() > kIniMaxLine) continue;
        const std::size_t cut = raw.find_first_of("#;");
        const std::string line = trim_copy(std::string_view(raw).substr(0, cut));
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = ini_lower(trim_copy(std::string_view(line).substr(1, line.size() - 2)));
            device_map = nullptr;
            if (section.rfind("mapping.", 0) == 0) {
                const std::string guid = section.substr(8);
                // Only a real GUID names a device; anything else would be a key nobody matches
                // but the launcher might echo back.
                if (ini_is_hex_guid(guid)) {
                    auto it = controller_maps_by_guid.try_emplace(guid, controller_map).first;
                    device_map = &it->second;
                }
            }
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = ini_lower(trim_copy(std::string_view(line).substr(0, eq)));
        const std::string value = trim_copy(std::string_view(line).substr(eq + 1));
        if (section == "mapping") {
            apply_sources_to_map(controller_map, key, value);
        } else if (section == "controller") {
            if (key == "deadzone") {
                controller_deadzone = parse_deadzone(value);
            } else if (key == "enabled") {
                const std::string v = ini_lower(value);
                if (v == "1" || v == "on" || v == "yes" || v == "true") enabled = true;
                if (v == "0" || v == "no" || v == "off" || v == "false") enabled = false;
            }
        } else if (device_map) {
            apply_sources_to_map(*device_map, key, value);
        }
    }
    if (!enabled) {
        for (PsxButtonMap& e : controller_map)
            e.sources.clear();
        for (auto& [guid, map] : controller_maps_by_guid)
            for (PsxButtonMap& e : map)
                e.sources.clear();
    }
}

} // namespace

void load_input_config_in(const std::filesystem::path& dir) {
    controller_map = default_controller_map();
    controller_maps_by_guid.clear();
    const std::filesystem::path path = dir / "input.ini";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        platform::write_file_atomic(path.string(), default_input_ini());
    } else if (std::ifstream f{path, std::ios::binary}) {
        std::ostringstream bytes;
        bytes << f.rdbuf();
        read_input_ini(bytes.str());
    }
    psx_keybinds_init_path((dir / "keybinds.ini").string().c_str());
}

void load_input_config(const char* argv0) {
    load_input_config_in(program_folders_for(exe_dir_from_argv(argv0)).config);
}
