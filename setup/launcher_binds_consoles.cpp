// The facade's routes for consoles other than the PSX: each profile's store fills the model's
// labels and takes its changes (NES keys, light gun and camera; N64 slots; Genesis keys and pad
// sources; Game Boy keys; the generic keyboard store with the SNES pad map for the rest).
#include "setup/launcher_binds.h"
#include "setup/launcher_binds_internal.h"
#include "setup/launcher_console_binds.h"
#include "setup/launcher_generic_keybinds.h"
#include "setup/launcher_input_sources.h"
#include "setup/launcher_model.h"

#include <string>

namespace {

// The generic store's button of each launcher input: SNES and most profiles list up, down,
// left, right, a, b, x, y, l, r, start, select; the GBA has no x and y.
constexpr int kGenericButtons[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr int kGbaButtons[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

const char* nes_path() {
    static std::string path;
    path = binds_store_path("keybinds.ini");
    return path.c_str();
}
std::string store_path(const char* fallback) {
    return binds_store_path(fallback);
}

bool is(const LauncherModel* m, const char* code) {
    return binds_profile_is(m, code);
}
bool is_gb(const LauncherModel* m) {
    return is(m, "gb") || is(m, "gbc");
}
// Profiles served by the generic keyboard store.
bool is_generic(const LauncherModel* m) {
    if (!m || !m->profile || !m->profile->system) return true;
    for (const char* own : {"psx", "n64", "nes", "genesis", "gb", "gbc"})
        if (is(m, own)) return false;
    return true;
}

// The generic store's button of input i for the model's profile, or -1.
int generic_button(const LauncherModel* m, int input) {
    if (is(m, "gba")) return input >= 0 && input < 10 ? kGbaButtons[input] : -1;
    return input >= 0 && input < 12 ? kGenericButtons[input] : -1;
}

bool on_pad(const LauncherModel* m, int p) {
    return m->settings.player_source[p] == kLmSourceGamepad;
}

int player_index(const LauncherModel* m, int player) {
    if (!m || !m->profile || is(m, "psx") || player < 1 || player > kBindsPlayers) return -1;
    return player - 1;
}

std::string n64_label(int device, int input, int slot) {
    int kind = 0, value = -1;
    lmk_n64_binds_get(store_path("input.cfg").c_str(), device, input, slot, &kind, &value);
    char text[32];
    lmk_n64_binds_label(kind, value, text, sizeof text);
    return text;
}

std::string genesis_pad(int p, int button) {
    int kind = 0, index = 0, dir = 1;
    lmk_genesis_binds_get_pad(store_path("settings.ini").c_str(), p, button, &kind, &index, &dir);
    char text[32];
    genesis_pad_label(kind, index, dir, text, sizeof text);
    return text;
}

void write_snes_token(LauncherModel* m, int p, int input, const char* token) {
    char tokens[12][48];
    snes_gamepad_read_config_order(binds_config_ini_path().c_str(), p, tokens);
    std::snprintf(tokens[snes_gamepad_position(input)], 48, "%s", token);
    snes_gamepad_write_config_order(binds_config_ini_path().c_str(), p, tokens);
    reload_console_player(m, p);
}

void write_nes_zapper(int mouse_aiming, int crosshair) {
    lmk_nes_zapper_set(nes_path(), mouse_aiming, crosshair);
}

void reload_all(LauncherModel* m) {
    for (int p = 0; p < kBindsPlayers; ++p)
        reload_console_player(m, p);
}

} // namespace

void binds_load_console(LauncherModel* m) {
    binds_set_zapper_writer(is(m, "nes") ? write_nes_zapper : nullptr);
    if (is(m, "n64")) {
        lmk_n64_binds_init(store_path("input.cfg").c_str());
    } else if (is(m, "nes")) {
        lmk_nes_binds_init(nes_path());
        int mouse = 1, crosshair = 1;
        lmk_nes_zapper_get(nes_path(), &mouse, &crosshair);
        m->zapper_mouse = mouse ? 1 : 0;
        m->zapper_crosshair = crosshair ? 1 : 0;
    } else if (is(m, "genesis")) {
        lmk_genesis_binds_init(store_path("settings.ini").c_str());
    } else if (is_gb(m)) {
        lmk_gb_binds_init(store_path("runtime_prefs.ini").c_str());
    } else {
        // Beside the other binding files rather than in whatever folder the program runs in.
        loomkit_keybinds_init(binds_keybinds_path().c_str());
    }
    reload_all(m);
    reload_console_camera(m);
}

void reload_console_player(LauncherModel* m, int p) {
    for (int i = 0; i < kBindsInputs; ++i) {
        set_label(m->key_label[p][i], "(unbound)");
        set_label(m->key2_label[p][i], "(unbound)");
        set_label(m->pad_label[p][i], "(unbound)");
    }
    if (is(m, "n64")) {
        const int device = on_pad(m, p) ? 1 : 0;
        for (int i = 0; i < 18; ++i) {
            set_label(m->key_label[p][i], n64_label(device, i, 0));
            set_label(m->key2_label[p][i], n64_label(device, i, 1));
        }
    } else if (is(m, "nes")) {
        for (int i = 0; p < 2 && i < 8; ++i)
            set_label(m->key_label[p][i], scancode_label(lmk_nes_binds_get(nes_path(), p, i)));
    } else if (is(m, "genesis")) {
        const std::string path = store_path("settings.ini");
        for (int b = 0; p < 2 && b < 12; ++b) {
            set_label(m->key_label[p][b],
                      scancode_label(lmk_genesis_binds_get_key(path.c_str(), p, b)));
            set_label(m->pad_label[p][b], genesis_pad(p, b));
        }
    } else if (is_gb(m)) {
        const std::string path = store_path("runtime_prefs.ini");
        for (int a = 0; p == 0 && a < 8; ++a)
            set_label(m->key_label[p][a], scancode_label(lmk_gb_binds_get(path.c_str(), a)));
    } else if (p < 2) {
        for (int i = 0; i < 12; ++i) {
            const int b = generic_button(m, i);
            if (b >= 0)
                set_label(m->key_label[p][i],
                          scancode_label(loomkit_keybinds_get_button(p + 1, b)));
        }
        if (is(m, "snes")) {
            char tokens[12][48];
            snes_gamepad_read_controls(binds_config_ini_path().c_str(), p, tokens);
            for (int i = 0; i < 12; ++i) {
                char label[32];
                snes_gamepad_label(tokens[i], label, sizeof label);
                set_label(m->pad_label[p][i], label);
            }
        }
    }
}

void reload_console_camera(LauncherModel* m) {
    if (!is(m, "nes")) return;
    for (int i = 0; i < 12; ++i)
        set_label(m->camera_label[i], scancode_label(lmk_nes_camera_bind_get(nes_path(), i)));
}

// Keys of a console other than the PSX (the PSX routes stay with its stores).
void console_set_button(LauncherModel* m, int player, int input, uint32_t code) {
    const int p = player_index(m, player);
    if (p < 0 || input < 0) return;
    if (is(m, "n64")) {
        launcher_binds_set_field(m, unsigned(player), unsigned(input), 0, 1, int(code));
        return;
    }
    if (is(m, "nes") && p < 2 && input < 8) {
        lmk_nes_binds_set(nes_path(), p, input, code);
    } else if (is(m, "genesis") && p < 2 && input < 12) {
        lmk_genesis_binds_set_key(store_path("settings.ini").c_str(), p, input, code);
    } else if (is_gb(m) && p == 0 && input < 8) {
        lmk_gb_binds_set(store_path("runtime_prefs.ini").c_str(), input, code);
    } else if (is_generic(m) && p < 2 && generic_button(m, input) >= 0) {
        loomkit_keybinds_set_button(p + 1, generic_button(m, input), code);
        loomkit_keybinds_save();
    } else {
        return;
    }
    reload_console_player(m, p);
}

void console_set_pad_button(LauncherModel* m, int player, int input, int kind, int index,
                            int direction) {
    const int p = player_index(m, player);
    if (p < 0 || p > 1 || input < 0 || input > 11) return;
    if (is(m, "genesis")) {
        lmk_genesis_binds_set_pad(store_path("settings.ini").c_str(), p, input, kind, index,
                                  direction);
        reload_console_player(m, p);
        return;
    }
    if (!is(m, "snes")) return;
    static const char* const kButtonTokens[15] = {
        "A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
        "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
    if (kind == 1 && index >= 0 && index < 15)
        write_snes_token(m, p, input, kButtonTokens[index]);
    else if (kind == 2 && (index == 4 || index == 5) && direction >= 0)
        write_snes_token(m, p, input, index == 4 ? "L2" : "R2");
}

void console_reset_player(LauncherModel* m, int player) {
    const int p = player_index(m, player);
    if (p < 0) return;
    if (is(m, "n64")) {
        lmk_n64_binds_reset_device(store_path("input.cfg").c_str(), on_pad(m, p) ? 1 : 0);
        reload_all(m);
        return;
    }
    if (is(m, "nes") && p < 2) {
        lmk_nes_binds_reset(nes_path(), p);
    } else if (is(m, "genesis") && p < 2) {
        lmk_genesis_binds_reset(store_path("settings.ini").c_str(), p);
    } else if (is_gb(m) && p == 0) {
        lmk_gb_binds_reset(store_path("runtime_prefs.ini").c_str());
    } else if (is_generic(m) && p < 2) {
        loomkit_keybinds_reset_player(p + 1);
        loomkit_keybinds_save();
        if (is(m, "snes")) snes_gamepad_reset_player(binds_config_ini_path().c_str(), p);
    } else {
        return;
    }
    reload_console_player(m, p);
}

void console_refresh(LauncherModel* m) {
    reload_all(m);
}

extern "C" {

int launcher_binds_wants_pad_capture(LauncherModel* model, unsigned player) {
    const int p = player_index(model, int(player));
    return p >= 0 && is(model, "n64") && on_pad(model, p) ? 1 : 0;
}

void launcher_binds_set_field(LauncherModel* model, unsigned player, unsigned input, int slot,
                              int type, int value) {
    const int p = player_index(model, int(player));
    if (p < 0 || !is(model, "n64") || input >= 18) return;
    lmk_n64_binds_set(store_path("input.cfg").c_str(), on_pad(model, p) ? 1 : 0, int(input), slot,
                      type, value);
    reload_all(model);
}

void launcher_binds_set_camera(LauncherModel* model, unsigned index, unsigned scancode) {
    if (!is(model, "nes") || index >= 12) return;
    lmk_nes_camera_bind_set(nes_path(), int(index), scancode);
    reload_console_camera(model);
}

void launcher_binds_reset_camera(LauncherModel* model) {
    if (!is(model, "nes")) return;
    lmk_nes_camera_bind_reset(nes_path());
    reload_console_camera(model);
}

void launcher_binds_refresh_camera(LauncherModel* model) {
    reload_console_camera(model);
}

} // extern "C"
