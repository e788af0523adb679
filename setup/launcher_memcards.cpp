// The two memory-card slots, the multitap and the transfer paks of the controller ports.
#include "setup/launcher_model.h"
#include "setup/launcher_text.h"
#include "setup/loomkit.h"

#include <algorithm>
#include <cstring>

namespace {

bool valid_slot(const LauncherModel* m, int slot) {
    return m != nullptr && (slot == 0 || slot == 1);
}

bool is_psx(const LauncherModel* m) {
    return m->profile != nullptr && std::strcmp(m->profile->system, "psx") == 0;
}

bool valid_tpak_player(const LauncherModel* m, int p) {
    return m != nullptr && p >= 0 && p < m->tpak_players && p < 4;
}

} // namespace

extern "C" void lm_inspect_memcard(LauncherModel* m, int slot) {
    if (!valid_slot(m, slot)) return;
    m->memcard_inspected[slot] = 0;
    m->memcard_valid[slot] = 0;
    const char* path = m->settings.memcard_path[slot];
    if (m->memcard_inspect == nullptr || path[0] == '\0') return;
    RecompLauncherCMemcard card;
    std::memset(&card, 0, sizeof card);
    if (!m->memcard_inspect(path, &card)) return;
    m->memcard_valid[slot] = card.valid != 0;
    uint16_t mask = 0;
    for (int i = 0; i < 15; ++i)
        if (card.in_use[i] != 0) mask = uint16_t(mask | (1u << i));
    m->memcard_used_mask[slot] = mask;
    m->memcard_inspected[slot] = 1;
}

extern "C" void lm_use_memcard(LauncherModel* m, int slot, const char* path) {
    if (!valid_slot(m, slot)) return;
    lm_set(m->settings.memcard_path[slot], path);
    m->memcard_created[slot] = 0;
    lm_inspect_memcard(m, slot);
}

extern "C" void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path) {
    if (!valid_slot(m, slot) || !lm_memcard_admitted(m, slot, path)) return;
    lm_use_memcard(m, slot, path);
}

extern "C" void launcher_model_toggle_memcard(LauncherModel* m, int slot) {
    if (!valid_slot(m, slot)) return;
    m->settings.memcard_enabled[slot] = m->settings.memcard_enabled[slot] ? 0 : 1;
}

extern "C" void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path) {
    if (!valid_slot(m, slot) || path == nullptr || path[0] == '\0') return;
    // The writer refuses a path that already holds a file, so no card is ever overwritten.
    if (loomkit_memcard_format_file(path) != 0) {
        lm_memcard_not_created(m, path);
        return;
    }
    lm_set(m->settings.memcard_path[slot], path);
    m->memcard_created[slot] = 0;
    lm_inspect_memcard(m, slot);
    m->memcard_created[slot] = 1;
}

extern "C" int launcher_model_multitap_available(const LauncherModel* m) {
    return m != nullptr && m->max_players > 2 && is_psx(m);
}

extern "C" int launcher_model_multitap_enabled(const LauncherModel* m) {
    return launcher_model_multitap_available(m) && m->settings.multitap;
}

extern "C" int launcher_model_visible_player_count(const LauncherModel* m) {
    if (m == nullptr) return 1;
    const int n = std::clamp(m->max_players, 1, 8);
    if (is_psx(m) && n > 2) return m->settings.multitap ? n : 2;
    return n;
}

extern "C" void launcher_model_toggle_multitap(LauncherModel* m) {
    if (!launcher_model_multitap_available(m)) return;
    m->settings.multitap = m->settings.multitap ? 0 : 1;
    const int visible = m->settings.multitap ? std::min(m->max_players, 8) : 2;
    if (m->selected_player >= visible) m->selected_player = visible - 1;
}

extern "C" int launcher_model_multitap_analog_available(const LauncherModel* m) {
    if (m == nullptr || m->max_players <= 2 || !is_psx(m)) return 0;
    const bool forced_digital = !m->validate_pad_modes && m->default_pad_mode == 2;
    return !forced_digital;
}

extern "C" int launcher_model_multitap_analog_enabled(const LauncherModel* m) {
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}

extern "C" void launcher_model_toggle_multitap_analog(LauncherModel* m) {
    if (!launcher_model_multitap_analog_available(m)) return;
    m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

extern "C" void lm_inspect_tpak(LauncherModel* m, int p) {
    if (m == nullptr || p < 0 || p > 3) return;
    std::memset(&m->tpak_info[p], 0, sizeof m->tpak_info[p]);
    m->tpak_info_valid[p] = 0;
    const char* rom = m->settings.tpak_rom_path[p];
    const char* save = m->settings.tpak_save_path[p];
    if (m->tpak_inspect == nullptr || rom[0] == '\0') return;
    if (m->tpak_inspect(rom, save[0] != '\0' ? save : nullptr, &m->tpak_info[p]))
        m->tpak_info_valid[p] = 1;
}

extern "C" void launcher_model_set_tpak_rom(LauncherModel* m, int p, const char* path) {
    if (!valid_tpak_player(m, p)) return;
    lm_set(m->settings.tpak_rom_path[p], path);
    if (path != nullptr && path[0] != '\0') m->settings.tpak_enabled[p] = 1;
    lm_inspect_tpak(m, p);
}

extern "C" void launcher_model_set_tpak_save(LauncherModel* m, int p, const char* path) {
    if (!valid_tpak_player(m, p)) return;
    lm_set(m->settings.tpak_save_path[p], path);
    lm_inspect_tpak(m, p);
}

extern "C" void launcher_model_clear_tpak(LauncherModel* m, int p) {
    if (!valid_tpak_player(m, p)) return;
    m->settings.tpak_rom_path[p][0] = '\0';
    m->settings.tpak_save_path[p][0] = '\0';
    m->settings.tpak_enabled[p] = 0;
    lm_inspect_tpak(m, p);
}

extern "C" int launcher_model_tpak_enabled(const LauncherModel* m, int p) {
    if (!valid_tpak_player(m, p)) return 0;
    const int v = m->settings.tpak_enabled[p];
    return v > 0 || (v == 0 && m->settings.tpak_rom_path[p][0] != '\0');
}

extern "C" void launcher_model_toggle_tpak(LauncherModel* m, int p) {
    if (!valid_tpak_player(m, p)) return;
    m->settings.tpak_enabled[p] = launcher_model_tpak_enabled(m, p) ? -1 : 1;
}
