#include "launcher/launcher_panels.h"

#include <cstring>

namespace {

bool avail_identity(const LauncherModel* m) {
    return m->offer_identity != 0;
}
bool avail_save(const LauncherModel* m) {
    const int kind = m->profile != nullptr ? m->profile->save_kind : 0;
    return kind == 2 || (kind == 1 && m->has_sram != 0);
}
bool avail_tpak(const LauncherModel* m) {
    return m->tpak_players > 0;
}
bool avail_input(const LauncherModel* m) {
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           m->offer_deadzone != 0;
}
bool avail_system(const LauncherModel* m) {
    return m->offer_bios_choice != 0;
}
bool avail_solar(const LauncherModel* m) {
    return m->offer_solar != 0;
}

const LauncherPanel kPanelRegistry[kLauncherPanelCount] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 2, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
};

} // namespace

const LauncherPanel* launcher_panels_all() {
    return kPanelRegistry;
}

const LauncherPanel* launcher_panel_find(const char* id) {
    if (id == nullptr) return nullptr;
    for (const LauncherPanel& p : kPanelRegistry)
        if (std::strcmp(p.id, id) == 0) return &p;
    return nullptr;
}

bool launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model) {
    if (panel == nullptr) return false;
    if (panel->available == nullptr) return true;
    return model != nullptr && panel->available(model);
}
