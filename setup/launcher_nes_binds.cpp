// The NES binding store: two players' keys, the light gun's two switches and twelve camera keys
// in keybinds.ini, created whole when missing and changed a key at a time.
#include "input/controller_map.h"
#include "input/ini_text.h"
#include "setup/launcher_binds.h"
#include "setup/launcher_binds_internal.h"
#include "setup/launcher_console_binds.h"
#include "platform/atomic_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int kKeys = 8, kCamera = 12;
// The position is the key number callers pass and the index into the default tables, so player 1's
// a, number 4, is 29. Names must stay lower-case, since read_file lowers a key before comparing.
constexpr const char* kNesKbKeyName[kKeys] = {"up", "down", "left",  "right",
                                              "a",  "b",    "start", "select"};
constexpr const char* kNesCameraKeyName[kCamera] = {
    "look_up", "look_down", "look_left",      "look_right",    "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset",     "toggle"};
constexpr uint32_t kNesDefaultsP1[kKeys] = {82, 81, 80, 79, 29, 27, 40, 49};
constexpr uint32_t kNesDefaultsP2[kKeys] = {26, 22, 4, 7, 14, 15, 49, 229};
constexpr uint32_t kNesCameraDefaults[kCamera] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// The order the created file lists a player's keys in.
constexpr int kFileOrder[kKeys] = {4, 5, 7, 6, 0, 1, 2, 3};

// Cached copy of the ini file at path. seen marks the camera keys the last load found there, which
// lets lmk_nes_binds_init tell an absent key from one set to its default.
struct NesStore {
    std::string path;
    bool loaded = false;
    uint32_t keys[2][kKeys];
    uint32_t camera[kCamera];
    bool seen[kCamera];
    bool mouse = true, crosshair = true;
    void defaults() {
        std::memcpy(keys[0], kNesDefaultsP1, sizeof kNesDefaultsP1);
        std::memcpy(keys[1], kNesDefaultsP2, sizeof kNesDefaultsP2);
        std::memcpy(camera, kNesCameraDefaults, sizeof kNesCameraDefaults);
        std::memset(seen, 0, sizeof seen);
        mouse = crosshair = true;
    }
};
NesStore s_nes;

// These words must stay among those truthy accepts, or a switch saved as on would read back as
// off.
const char* flag(bool on) {
    return on ? "true" : "false";
}

std::string line(const char* key, const std::string& value) {
    return std::string(key) + " = " + value + "\n";
}

// Takes keys and switches from the store, so defaults() has to run first. The gamepad sections are
// fixed text that this store doesn't read back.
std::string default_file() {
    std::string t = "# NES Controller Keybinds\n"
                    "# Edit key names to customize. Use SDL key names.\n"
                    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
                    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
    for (int p = 0; p < 2; ++p) {
        t += "[player" + std::to_string(p + 1) + "]\n";
        // Walks 4, 5, 7, 6, 0 and on: a, b, select, start, then the four directions.
        for (const int k : kFileOrder)
            t += line(kNesKbKeyName[k], binds_key_name(s_nes.keys[p][k]));
        t += "\n";
    }
    t += "[zapper]\n"
         "# Mouse as the Zapper light gun (default on for Zapper games):\n"
         "# left click = trigger, mouse position = aim.  Set false to disable.\n" +
         line("mouse", flag(s_nes.mouse)) +
         "# Show a crosshair at the aim point (and hide the OS cursor).\n" +
         line("crosshair", flag(s_nes.crosshair)) + "\n";
    t += "[camera]\n# Optional Devad/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int i = 0; i < kCamera; ++i)
        t += line(kNesCameraKeyName[i], binds_key_name(s_nes.camera[i]));
    t += "\n# Gamepad bindings (SDL game-controller button names).\n"
         "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
         "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
         "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
         "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
         "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
    for (int p = 1; p <= 2; ++p)
        t += "[gamepad" + std::to_string(p) +
             "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
             "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n";
    return t;
}

// Anything but these three words is off, including "on" and an empty value.
bool truthy(const std::string& value) {
    const std::string v = ini_lower(value);
    return v == "1" || v == "yes" || v == "true";
}

// Updates the store in place: what the file leaves out keeps its current value, and a key listed
// twice ends with the later one.
void read_file() {
    int section = -1; // 0, 1 players, 2 zapper, 3 camera
    for (const std::string& raw : binds_read_lines(s_nes.path)) {
        if (raw.size() > 255) continue;
        const std::string text = trim_copy(raw);
        if (text.empty() || text[0] == '#' || text[0] == ';') continue;
        if (text[0] == '[') {
            const std::size_t close = text.find(']');
            // For "[player1]" the closing bracket is at 8, so 7 characters are taken. Without one,
            // the rest of the line is the name.
            const std::string name = text.substr(1, close == std::string::npos ? close : close - 1);
            // An unknown section must become -1: the gamepad sections reuse names such as a and
            // up, which would otherwise overwrite the keys of the section before.
            section = name == "player1"   ? 0
                      : name == "player2" ? 1
                      : name == "zapper"  ? 2
                      : name == "camera"  ? 3
                                          : -1;
            continue;
        }
        const std::size_t eq = text.find('=');
        if (section < 0 || eq == std::string::npos) continue;
        const std::string key = ini_lower(trim_copy(text.substr(0, eq)));
        const std::string value = trim_copy(text.substr(eq + 1));
        if (section <= 1) {
            for (int k = 0; k < kKeys; ++k)
                if (key == kNesKbKeyName[k]) s_nes.keys[section][k] = binds_key_from_name(value);
        } else if (section == 2) {
            if (key == "mouse") s_nes.mouse = truthy(value);
            if (key == "crosshair") s_nes.crosshair = truthy(value);
        } else {
            for (int i = 0; i < kCamera; ++i)
                if (key == kNesCameraKeyName[i]) {
                    s_nes.camera[i] = binds_key_from_name(value);
                    s_nes.seen[i] = true;
                }
        }
    }
}

// Loads on first use or a changed path. Otherwise the cached values serve, so an edit made outside
// shows up after the next lmk_nes_binds_init.
void ensure(const char* path) {
    const std::string p = path && path[0] ? path : "keybinds.ini";
    if (!s_nes.loaded || s_nes.path != p) lmk_nes_binds_init(p.c_str());
}

// Writes the camera keys from "from" up to but not including "to", with the values now in the
// store, so callers update the store first.
void write_camera(int from, int to) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = from; i < to; ++i)
        pairs.emplace_back(kNesCameraKeyName[i], binds_key_name(s_nes.camera[i]));
    launcher_ini_kv_write_many(s_nes.path, "camera", pairs);
}

} // namespace

// Reloads from scratch and may write, as a missing file is created and absent camera keys are
// added. defaults() comes first because default_file prints the store and read_file overrides
// parts of it.
extern "C" void lmk_nes_binds_init(const char* path) {
    s_nes.path = path && path[0] ? path : "keybinds.ini";
    s_nes.defaults();
    s_nes.loaded = true;
    std::error_code ec;
    if (!std::filesystem::exists(s_nes.path, ec)) {
        platform::write_file_atomic(s_nes.path, default_file());
        return;
    }
    read_file();
    // Files from before the camera keys gain them, at their defaults.
    std::vector<std::pair<std::string, std::string>> missing;
    // Unseen keys still have their defaults in the store, so the values added to the file match
    // memory.
    for (int i = 0; i < kCamera; ++i)
        if (!s_nes.seen[i])
            missing.emplace_back(kNesCameraKeyName[i], binds_key_name(kNesCameraDefaults[i]));
    if (!missing.empty()) launcher_ini_kv_write_many(s_nes.path, "camera", missing);
}

// Returns 0 for a player or key out of range, which looks the same as a stored code of 0.
extern "C" uint32_t lmk_nes_binds_get(const char* path, int player, int key) {
    ensure(path);
    if (player < 0 || player > 1 || key < 0 || key >= kKeys) return 0;
    return s_nes.keys[player][key];
}

// Player 0 goes to section player1. A bad player or key number returns before the binding or its
// line in the file is touched.
extern "C" void lmk_nes_binds_set(const char* path, int player, int key, uint32_t code) {
    ensure(path);
    if (player < 0 || player > 1 || key < 0 || key >= kKeys) return;
    s_nes.keys[player][key] = code;
    launcher_ini_kv_write(s_nes.path, "player" + std::to_string(player + 1), kNesKbKeyName[key],
                          binds_key_name(code));
}

// Restores all eight keys of one player and hands them to the ini writer in one call; in the
// store, the other player, the zapper and the camera stay as they are.
extern "C" void lmk_nes_binds_reset(const char* path, int player) {
    ensure(path);
    if (player < 0 || player > 1) return;
    const uint32_t* defaults = player == 0 ? kNesDefaultsP1 : kNesDefaultsP2;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int k = 0; k < kKeys; ++k) {
        s_nes.keys[player][k] = defaults[k];
        pairs.emplace_back(kNesKbKeyName[k], binds_key_name(defaults[k]));
    }
    launcher_ini_kv_write_many(s_nes.path, "player" + std::to_string(player + 1), pairs);
}

// Either output pointer may be null. A switch missing from the file reads as 1.
extern "C" void lmk_nes_zapper_get(const char* path, int* mouse_out, int* crosshair_out) {
    ensure(path);
    if (mouse_out) *mouse_out = s_nes.mouse ? 1 : 0;
    if (crosshair_out) *crosshair_out = s_nes.crosshair ? 1 : 0;
}

// Sets both switches together, so a caller changing one has to pass the current value of the
// other, as lmk_nes_zapper_get gives it.
extern "C" void lmk_nes_zapper_set(const char* path, int mouse, int crosshair) {
    ensure(path);
    s_nes.mouse = mouse != 0;
    s_nes.crosshair = crosshair != 0;
    launcher_ini_kv_write_many(
        s_nes.path, "zapper", {{"mouse", flag(s_nes.mouse)}, {"crosshair", flag(s_nes.crosshair)}});
}

// The index follows kNesCameraKeyName; outside 0 to 11 the answer is 0.
extern "C" uint32_t lmk_nes_camera_bind_get(const char* path, int index) {
    ensure(path);
    return index >= 0 && index < kCamera ? s_nes.camera[index] : 0;
}

extern "C" void lmk_nes_camera_bind_set(const char* path, int index, uint32_t code) {
    ensure(path);
    if (index < 0 || index >= kCamera) return;
    s_nes.camera[index] = code;
    write_camera(index, index + 1);
}

extern "C" void lmk_nes_camera_bind_reset(const char* path) {
    ensure(path);
    // The defaults must be in the store before write_camera runs, as it takes the keys from there.
    std::memcpy(s_nes.camera, kNesCameraDefaults, sizeof kNesCameraDefaults);
    write_camera(0, kCamera);
}
