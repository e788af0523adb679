#include "launcher/launcher_events.h"

#include "setup/launcher_binds.h"
#include "launcher/imgui_compat.h"
#include "launcher/launcher_widgets.h"
#include "setup/launcher_input.h"
#include "setup/launcher_input_sources.h"

#include <cstring>

namespace {

using namespace launcher_compat;

bool is_psx(const LauncherModel* m) {
    return m->profile != nullptr && m->profile->system != nullptr &&
           std::strcmp(m->profile->system, "psx") == 0;
}

bool gamepad_event(const SDL_Event& e) {
    return e.type == kEventGamepadAxis || e.type == kEventGamepadButtonDown ||
           e.type == kEventGamepadButtonUp;
}

int gamepad_of(const SDL_Event& e) {
    return e.type == kEventGamepadAxis ? static_cast<int>(e.caxis.which)
                                       : static_cast<int>(e.cbutton.which);
}

LauncherRoute make(LauncherRouteKind kind) {
    LauncherRoute r;
    r.kind = kind;
    return r;
}

int popcount(uint32_t v) {
    int n = 0;
    for (; v != 0; v &= v - 1)
        ++n;
    return n;
}

LauncherRoute assist_pad(const SDL_Event& e) {
    LauncherRoute r = make(kRouteAssistPad);
    if (e.type == kEventGamepadAxis) {
        const int v = e.caxis.value;
        if (v < kCaptureAxisThreshold && v > -kCaptureAxisThreshold) return make(kRouteIgnore);
        r.value = 100 + 2 * e.caxis.axis + (v > 0 ? 1 : 0);
        return r;
    }
    if (e.type != kEventGamepadButtonDown) return make(kRouteIgnore);
    const int button = e.cbutton.button;
    uint32_t mask = launcher_input_gamepad_button_mask(static_cast<int>(e.cbutton.which));
    if (button < 32) mask |= 1u << button;
    if (popcount(mask) >= 2) {
        r.value = static_cast<int>(mask) + 1000;
        return r;
    }
    // Select alone is the start of a chord, not a binding: keep waiting.
    if (std::strcmp(settings_pad_button_label(button), "select") == 0) return make(kRouteIgnore);
    r.value = button + 1;
    return r;
}

// Whether a pad event comes from the selected player's pad. SDL numbers the first pad of a run
// 0, which the model also keeps for "no pad"; that pad is then known by its GUID.
bool from_players_pad(const LauncherModel* m, int which) {
    const int p = m->selected_player & 7;
    if (m->pad_instance_id[p] != 0) return which == m->pad_instance_id[p];
    const char* guid = m->settings.pad_guid[p];
    if (guid[0] == '\0') return false;
    for (const LauncherPadInfo& pad : g_pads)
        if (pad.guid[0] != '\0' && static_cast<int>(pad.instance_id) == which &&
            std::strcmp(pad.guid, guid) == 0)
            return true;
    return false;
}

LauncherRoute pad_capture(const LauncherModel* m, const SDL_Event& e) {
    if (m->model_binds && m->capture_assist) return assist_pad(e);
    if (!gamepad_event(e)) return make(kRouteIgnore);
    const bool psx = is_psx(m);
    if (psx && !from_players_pad(m, gamepad_of(e))) return make(kRouteIgnore);
    if (m->capture_wait_release) {
        LauncherRoute r = make(kRouteReleaseCheck);
        r.value = gamepad_of(e);
        return r;
    }
    LauncherRoute r = make(kRoutePadButton);
    r.player = m->selected_player + 1;
    r.index = m->capture_index;
    if (e.type == kEventGamepadButtonDown) {
        r.type = 1;
        r.value = e.cbutton.button;
        return r;
    }
    if (e.type != kEventGamepadAxis) return make(kRouteIgnore);
    const int v = e.caxis.value, axis = e.caxis.axis;
    if (v < kCaptureAxisThreshold && v > -kCaptureAxisThreshold) return make(kRouteIgnore);
    // A stick binds only to the stick directions; the triggers bind anywhere.
    if (psx && axis <= 3 && (m->capture_index < 16 || m->capture_index > 23))
        return make(kRouteIgnore);
    r.type = 2;
    r.value = axis;
    r.direction = v > 0 ? 1 : -1;
    return r;
}

LauncherRoute device_field_capture(const LauncherModel* m, const SDL_Event& e) {
    LauncherRoute r = make(kRoutePadField);
    r.player = m->selected_player + 1;
    r.index = m->capture_index;
    r.slot = m->capture_second_slot;
    if (e.type == kEventGamepadAxis) {
        const int v = e.caxis.value;
        if (v >= kCaptureAxisThreshold + 1)
            r.type = 3;
        else if (v <= -(kCaptureAxisThreshold + 1))
            r.type = 4;
        else
            return make(kRouteIgnore);
        r.value = e.caxis.axis;
        return r;
    }
    if (e.type != kEventGamepadButtonDown) return make(kRouteIgnore);
    r.type = 2;
    r.value = e.cbutton.button;
    return r;
}

LauncherRoute key_capture(const LauncherModel* m, const SDL_Event& e) {
    const int key_slots = m->profile != nullptr ? m->profile->key_slots : 0;
    LauncherRoute r;
    r.player = m->selected_player + 1;
    r.index = m->capture_index;
    r.slot = m->capture_second_slot;
    if (e.type == kEventKeyDown) {
        r.value = e.key.keysym.scancode;
        if (m->model_binds && m->capture_assist)
            r.kind = kRouteAssistKey;
        else if (key_slots >= 2)
            r.kind = is_psx(m) ? kRouteKeySlot : kRouteKeyField;
        else
            r.kind = kRouteKey;
        if (r.kind == kRouteKeyField) r.type = 1;
        return r;
    }
    if (e.type == kEventMouseButtonDown && key_slots >= 2 && m->capture_mouse_ok &&
        e.button.button >= 1 && e.button.button <= 5) {
        r.kind = kRouteKeySlot;
        r.value = 512 + e.button.button;
        return r;
    }
    return make(kRouteIgnore);
}

} // namespace

LauncherRoute launcher_route_event(const LauncherModel* m, const SDL_Event& e) {
    if (m == nullptr ||
        (!m->capture_active && !m->hotkey_capture_active && !m->camera_capture_active))
        return make(kRouteImGui);
    if (e.type == kEventKeyDown && e.key.keysym.sym == SDLK_ESCAPE) return make(kRouteCancelAll);
    if (m->camera_capture_active) {
        if (e.type != kEventKeyDown) return make(kRouteIgnore);
        LauncherRoute r = make(kRouteCamera);
        r.index = m->camera_capture_index;
        r.value = e.key.keysym.scancode;
        return r;
    }
    if (!m->capture_active) {
        if (e.type != kEventKeyDown) return make(kRouteIgnore);
        // A modifier alone is not the hotkey: it is taken with the key pressed while held.
        const int sc = e.key.keysym.scancode;
        if (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) return make(kRouteIgnore);
        LauncherRoute r = make(kRouteHotkey);
        r.index = m->hotkey_capture_index;
        r.value = e.key.keysym.sym;
        r.direction = e.key.keysym.mod;
        return r;
    }
    if (m->capture_pad) return pad_capture(m, e);
    if (launcher_binds_wants_pad_capture(const_cast<LauncherModel*>(m), m->selected_player + 1))
        return device_field_capture(m, e);
    return key_capture(m, e);
}

void launcher_route_apply(LauncherModel* m, const LauncherRoute& r) {
    const unsigned player = static_cast<unsigned>(r.player);
    const unsigned index = static_cast<unsigned>(r.index);
    switch (r.kind) {
    case kRouteImGui:
    case kRouteIgnore:
        return;
    case kRouteCancelAll:
        launcher_model_cancel_capture(m);
        launcher_model_cancel_hk_capture(m);
        launcher_model_cancel_camera_capture(m);
        return;
    case kRouteCamera:
        launcher_binds_set_camera(m, index, static_cast<unsigned>(r.value));
        launcher_model_cancel_camera_capture(m);
        return;
    case kRouteHotkey:
        launcher_binds_set_hotkey(m, index, static_cast<unsigned>(r.value),
                                  static_cast<unsigned>(r.direction));
        launcher_model_cancel_hk_capture(m);
        return;
    case kRouteAssistPad:
        launcher_model_set_captured_pad(m, r.value);
        launcher_model_cancel_capture(m);
        return;
    case kRouteReleaseCheck:
        if (launcher_input_gamepad_at_rest(r.value)) m->capture_wait_release = 0;
        return;
    case kRoutePadButton:
        launcher_binds_set_pad_button(m, player, index, r.type, static_cast<unsigned>(r.value),
                                      r.direction);
        if (m->map_all_active)
            launcher_model_map_all_advance(m);
        else
            launcher_model_cancel_capture(m);
        return;
    case kRoutePadField:
    case kRouteKeyField:
        launcher_binds_set_field(m, player, index, r.slot, r.type, r.value);
        break;
    case kRouteAssistKey:
        launcher_model_set_captured_key(m, r.value);
        break;
    case kRouteKeySlot:
        launcher_binds_set_button_slot(m, player, index, r.slot, static_cast<unsigned>(r.value));
        break;
    case kRouteKey:
        launcher_binds_set_button(m, player, index, static_cast<unsigned>(r.value));
        break;
    }
    launcher_model_cancel_capture(m);
}
