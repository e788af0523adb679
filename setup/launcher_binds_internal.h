#pragma once
// What the facade's files share: the binding files' paths given at load, and the model's labels.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct LauncherModel;

constexpr int kBindsPlayers = 8, kBindsInputs = 24, kBindsKeyPlayers = 5;

bool binds_profile_is(const LauncherModel* m, const char* code);
const std::string& binds_keybinds_path();
const std::string& binds_config_ini_path();
// input.ini beside keybinds.ini ("input.ini" when that has no folder).
std::string psx_input_ini_path();
// "(unbound)", "Mouse1".."Mouse5" or the key's name.
std::string scancode_label(uint32_t code);
// A pad name worth showing: not empty and not the placeholder "Gamepad".
bool usable_pad_name(const char* name);
std::string fallback_pad_name(const std::string& guid);
// A key's SDL scancode name ("None" for 0 or a code SDL cannot name), control characters
// stripped; and back, with the aliases enter, tab, space, lshift, esc and the like (0 for an
// unknown name).
std::string binds_key_name(uint32_t code);
uint32_t binds_key_from_name(const std::string& name);
// The lines of a file without their CR-LF or LF ends; none when it is missing.
std::vector<std::string> binds_read_lines(const std::string& path);
// The facade's keybinds path when the launcher gave one, else `fallback`.
std::string binds_store_path(const char* fallback);
// The labels of player `p` (0..7) from the store of the loaded console (not the PSX).
void reload_console_player(LauncherModel* m, int p);
// The NES profile's camera labels from its store.
void reload_console_camera(LauncherModel* m);
// Loads the store of a console other than the PSX.
void binds_load_console(LauncherModel* m);
// Where launcher_binds_set_zapper writes (null: nowhere), set when a console's store loads.
void binds_set_zapper_writer(void (*writer)(int mouse_aiming, int crosshair));
// The changes of the facade for consoles other than the PSX (players 1-based).
void console_set_button(LauncherModel* m, int player, int input, uint32_t code);
void console_set_pad_button(LauncherModel* m, int player, int input, int kind, int index,
                            int direction);
void console_reset_player(LauncherModel* m, int player);
void console_refresh(LauncherModel* m);
// The config.ini key of hotkey 0..15 ("Fullscreen" .. "SaveStateMenu").
const char* launcher_hotkey_key(int index);
// The labels of player `p` (0..7) from the PSX stores.
void reload_psx_player(LauncherModel* m, int p);

template <std::size_t N> void set_label(char (&out)[N], const std::string& text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}
