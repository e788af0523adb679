#pragma once
// What the facade's files share: the binding files' paths given at load, and the model's labels.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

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
// The config.ini key of hotkey 0..15 ("Fullscreen" .. "SaveStateMenu").
const char* launcher_hotkey_key(int index);
// The labels of player `p` (0..7) from the PSX stores.
void reload_psx_player(LauncherModel* m, int p);

template <std::size_t N> void set_label(char (&out)[N], const std::string& text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}
