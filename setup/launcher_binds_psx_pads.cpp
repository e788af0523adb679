// Matching the connected pads to the PSX players who play with one, and the pad profiles the
// game will read, saved just before it starts.
#include <algorithm>
#include <cstring>
#include <string>

#include "setup/launcher_binds.h"
#include "setup/launcher_binds_internal.h"
#include "setup/launcher_psx_pad_binds.h"
#include "setup/launcher_input.h"
#include "setup/launcher_input_sources.h"
#include "setup/launcher_model.h"

namespace {

bool on_pad(const LauncherModel* m, int p) {
    return m->settings.player_source[p] == kLmSourceGamepad;
}

// Another of the eight players (or, with `before`, an earlier one) plays with this GUID.
bool guid_claimed(const LauncherModel* m, int self, const char* guid, bool before) {
    for (int q = 0; q < (before ? self : kBindsPlayers); ++q)
        if (q != self && on_pad(m, q) && std::strcmp(m->settings.pad_guid[q], guid) == 0)
            return true;
    return false;
}

const LauncherPadInfo* first_free_pad(const LauncherModel* m, int p, const LauncherPadInfo* pads,
                                      int count, bool before) {
    for (int i = 0; i < count; ++i)
        if (pads[i].guid[0] && !guid_claimed(m, p, pads[i].guid, before)) return &pads[i];
    return count > 0 ? &pads[0] : nullptr;
}

const LauncherPadInfo* pad_with_guid(const LauncherPadInfo* pads, int count, const char* guid) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
    return nullptr;
}

std::string stored_name(const std::string& ini, const char* guid) {
    char name[64];
    lmk_psx_pad_binds_name(ini.c_str(), guid, name, sizeof name);
    return name;
}

void take_known_pad(LauncherModel* m, int p, const std::string& ini) {
    const int known = lmk_psx_pad_binds_known_count(ini.c_str());
    for (int i = 0; i < known; ++i) {
        char guid[48], name[80];
        if (!lmk_psx_pad_binds_known_at(ini.c_str(), i, guid, sizeof guid, name, sizeof name))
            continue;
        if (guid_claimed(m, p, guid, false)) continue;
        launcher_model_set_source(m, p, kLmSourceGamepad, 0, name, guid);
        return;
    }
}

} // namespace

extern "C" void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherPadInfo* pads,
                                                    int count) {
    if (!binds_profile_is(m, "psx")) return;
    if (!pads) count = 0;
    const std::string ini = psx_input_ini_path();
    const int visible = std::min(launcher_model_visible_player_count(m), kBindsPlayers);
    for (int p = 0; p < visible; ++p) {
        if (!on_pad(m, p)) continue;
        if (!m->settings.pad_guid[p][0]) {
            if (const LauncherPadInfo* pad = first_free_pad(m, p, pads, count, false))
                launcher_model_set_source(m, p, kLmSourceGamepad, int(pad->instance_id), pad->name,
                                          pad->guid);
            else
                take_known_pad(m, p, ini);
            continue;
        }
        const char* guid = m->settings.pad_guid[p];
        const LauncherPadInfo* pad = pad_with_guid(pads, count, guid);
        const std::string stored = stored_name(ini, guid);
        if (!pad) {
            m->pad_instance_id[p] = 0;
            if (usable_pad_name(stored.c_str()))
                set_label(m->pad_display_name[p], stored);
            else if (!usable_pad_name(m->pad_display_name[p]))
                set_label(m->pad_display_name[p], fallback_pad_name(guid));
            continue;
        }
        m->pad_instance_id[p] = int(pad->instance_id);
        if (lmk_psx_pad_binds_name_is_custom(ini.c_str(), guid)) {
            if (!stored.empty()) set_label(m->pad_display_name[p], stored);
        } else if (usable_pad_name(pad->name) &&
                   std::strcmp(pad->name, m->pad_display_name[p]) != 0) {
            set_label(m->pad_display_name[p], pad->name);
            lmk_psx_pad_binds_remember(ini.c_str(), guid, pad->name, -1);
        }
    }
}

extern "C" void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherPadInfo* pads,
                                                  int count) {
    if (!binds_profile_is(m, "psx")) return;
    if (!pads) count = 0;
    const std::string ini = psx_input_ini_path();
    for (int p = 0; p < kBindsPlayers; ++p) {
        if (!on_pad(m, p)) continue;
        if (!m->settings.pad_guid[p][0] && count > 0) {
            const LauncherPadInfo* pad = first_free_pad(m, p, pads, count, true);
            launcher_model_set_source(m, p, kLmSourceGamepad, int(pad->instance_id), pad->name,
                                      pad->guid);
        }
        const char* guid = m->settings.pad_guid[p];
        if (!guid[0]) continue;
        const bool custom = lmk_psx_pad_binds_name_is_custom(ini.c_str(), guid);
        std::string name;
        if (custom) {
            name = stored_name(ini, guid);
            if (name.empty()) name = fallback_pad_name(guid);
        } else {
            name = usable_pad_name(m->pad_display_name[p]) ? std::string(m->pad_display_name[p])
                                                           : fallback_pad_name(guid);
            const LauncherPadInfo* pad = pad_with_guid(pads, count, guid);
            if (pad && pad->name[0]) {
                name = pad->name;
                set_label(m->pad_display_name[p], name);
                m->pad_instance_id[p] = int(pad->instance_id);
            }
        }
        lmk_psx_pad_binds_save_profile(ini.c_str(), guid, name.c_str(), custom,
                                       std::clamp(m->settings.deadzone_pct[p], 0, 100));
    }
}
