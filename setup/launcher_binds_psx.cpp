// The launcher's PSX binding changes: keys, pad sources, pad profiles and hotkeys, each written
// to its file at once and shown in the model's labels.
#include <algorithm>
#include <string>

#include "setup/launcher_binds.h"
#include "setup/launcher_binds_internal.h"
#include "setup/launcher_psx_keybinds.h"
#include "setup/launcher_psx_pad_binds.h"
#include "platform/host_keys.h"
#include "setup/launcher_input_sources.h"
#include "setup/launcher_model.h"

namespace {

// Player 1..8 as an index, -1 outside; null models and other consoles give -1 too.
int psx_player(const LauncherModel* m, int player) {
    if (!binds_profile_is(m, "psx") || player < 1 || player > kBindsPlayers) return -1;
    return player - 1;
}

bool has_guid(const LauncherModel* m, int p) {
    return m->settings.pad_guid[p][0] != '\0';
}

} // namespace

extern "C" void launcher_binds_refresh(LauncherModel* model) {
    if (!model || !model->profile) return;
    if (!binds_profile_is(model, "psx")) return console_refresh(model);
    for (int p = 0; p < kBindsPlayers; ++p)
        reload_psx_player(model, p);
}

extern "C" void launcher_binds_set_button_slot(LauncherModel* model, int player, int input,
                                               int slot, uint32_t code) {
    const int p = psx_player(model, player);
    if (p < 0 || input < 0 || input >= kBindsInputs) return;
    lmk_psx_binds_set_slot(binds_keybinds_path().c_str(), p, input, slot, code);
    set_label(slot == 1 ? model->key2_label[p][input] : model->key_label[p][input],
              scancode_label(code));
}

extern "C" void launcher_binds_set_button(LauncherModel* model, int player, int input,
                                          uint32_t code) {
    if (!binds_profile_is(model, "psx")) return console_set_button(model, player, input, code);
    launcher_binds_set_button_slot(model, player, input, 0, code);
}

extern "C" void launcher_binds_set_pad_button(LauncherModel* model, int player, int input, int kind,
                                              int index, int direction) {
    if (!binds_profile_is(model, "psx"))
        return console_set_pad_button(model, player, input, kind, index, direction);
    const int p = psx_player(model, player);
    if (p < 0 || input < 0 || input >= kBindsInputs || !has_guid(model, p)) return;
    const std::string ini = psx_input_ini_path();
    const char* guid = model->settings.pad_guid[p];
    lmk_psx_pad_binds_set(ini.c_str(), guid, input, kind, index, direction);
    lmk_psx_pad_binds_remember(ini.c_str(), guid, model->pad_display_name[p], -1);
    char label[32];
    lmk_psx_pad_binds_label(ini.c_str(), guid, input, label, sizeof label);
    set_label(model->pad_label[p][input], label);
}

extern "C" void launcher_binds_reset_player(LauncherModel* model, int player) {
    if (!binds_profile_is(model, "psx")) return console_reset_player(model, player);
    const int p = psx_player(model, player);
    if (p < 0) return;
    if (has_guid(model, p))
        lmk_psx_pad_binds_reset(psx_input_ini_path().c_str(), model->settings.pad_guid[p]);
    else
        lmk_psx_binds_reset(binds_keybinds_path().c_str(), p);
    reload_psx_player(model, p);
}

extern "C" void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player,
                                                  const char* name) {
    const int p = psx_player(model, player);
    if (p < 0 || !name || !name[0] || !has_guid(model, p)) return;
    lmk_psx_pad_binds_rename(psx_input_ini_path().c_str(), model->settings.pad_guid[p], name);
    set_label(model->pad_display_name[p], name);
}

extern "C" void launcher_binds_save_psx_gamepad(LauncherModel* model, int player) {
    const int p = psx_player(model, player);
    if (p < 0 || model->settings.player_source[p] != kLmSourceGamepad || !has_guid(model, p))
        return;
    const std::string ini = psx_input_ini_path();
    const char* guid = model->settings.pad_guid[p];
    const std::string name = usable_pad_name(model->pad_display_name[p])
                                 ? std::string(model->pad_display_name[p])
                                 : fallback_pad_name(guid);
    lmk_psx_pad_binds_save_profile(ini.c_str(), guid, name.c_str(),
                                   lmk_psx_pad_binds_name_is_custom(ini.c_str(), guid),
                                   std::clamp(model->settings.deadzone_pct[p], 0, 100));
    set_label(model->pad_display_name[p], name);
    reload_psx_player(model, p);
}

extern "C" void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player) {
    const int p = psx_player(model, player);
    if (p < 0 || !has_guid(model, p)) return;
    const std::string guid = model->settings.pad_guid[p]; // the players' copies are cleared below
    lmk_psx_pad_binds_delete(psx_input_ini_path().c_str(), guid.c_str());
    for (int q = 0; q < kBindsPlayers; ++q)
        if (model->settings.player_source[q] == kLmSourceGamepad &&
            guid == model->settings.pad_guid[q])
            launcher_model_set_source(model, q, kLmSourceKeyboard, 0, nullptr, nullptr);
    launcher_binds_refresh(model);
}

extern "C" void launcher_binds_set_hotkey(LauncherModel* model, int index, int key, int modifiers) {
    if (!model || index < 0 || index > 15) return;
    std::string text;
    const char* name = key != 0 ? host_keycode_name(key) : "";
    if (name && name[0]) {
        if (modifiers & kHostModCtrl) text += "Ctrl+";
        if (modifiers & kHostModAlt) text += "Alt+";
        if (modifiers & kHostModShift) text += "Shift+";
        text += name;
    }
    launcher_ini_kv_write(binds_config_ini_path(), "KeyMap", launcher_hotkey_key(index), text);
    set_label(model->hotkey_label[index], text.empty() ? "(unbound)" : text);
}

extern "C" void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int player0) {
    if (!binds_profile_is(model, "psx")) return;
    const int p = std::clamp(player0, 0, kBindsPlayers - 1);
    if (model->settings.player_source[p] == kLmSourceGamepad && has_guid(model, p)) {
        const std::string ini = psx_input_ini_path();
        const char* guid = model->settings.pad_guid[p];
        char name[64];
        lmk_psx_pad_binds_name(ini.c_str(), guid, name, sizeof name);
        if (usable_pad_name(name)) set_label(model->pad_display_name[p], name);
        model->settings.deadzone_pct[p] = lmk_psx_pad_binds_deadzone(ini.c_str(), guid);
    }
    reload_psx_player(model, p);
}

extern "C" int launcher_binds_psx_known_count(void) {
    return lmk_psx_pad_binds_known_count(psx_input_ini_path().c_str());
}

extern "C" bool launcher_binds_psx_known_at(int i, char* guid_out, size_t guid_size, char* name_out,
                                            size_t name_size) {
    return lmk_psx_pad_binds_known_at(psx_input_ini_path().c_str(), i, guid_out, guid_size,
                                      name_out, name_size);
}

extern "C" bool launcher_binds_psx_name_is_custom(const char* guid) {
    if (!guid || !guid[0]) return false;
    return lmk_psx_pad_binds_name_is_custom(psx_input_ini_path().c_str(), guid);
}
