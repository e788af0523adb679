#include "frontend/settings_overlay.h"

#include "debug/freeze_heartbeat.h"
#include "frontend/frame_present.h"
#include "frontend/frontend_state.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/vblank_events.h"
#include "frontend/vblank_host.h"
#include "launcher/runtime_ui.h"

#include <cstdio>
#include <cstring>

namespace {

RecompRuntimeUi* s_ui = nullptr;
// Set when the overlay changed the volume: the bar then stays up while the overlay is open, so
// it does not run out between the player's steps, and fades its usual time after it closes.
bool s_volume_changed = false;

bool is_key(const RecompRuntimeUiItem* item, const char* key) {
    return item != nullptr && item->key != nullptr && std::strcmp(item->key, key) == 0;
}

int get_value(void*, const RecompRuntimeUiItem* item, int* out) {
    if (is_key(item, "graphics.linear_filter")) {
        *out = g_video_aa ? 1 : 0;
        return 1;
    }
    if (is_key(item, "audio.volume")) {
        *out = host_volume_get();
        return 1;
    }
    return 0;
}

int set_value(void*, const RecompRuntimeUiItem* item, int value) {
    if (is_key(item, "graphics.linear_filter")) {
        g_video_aa = value != 0;
    } else if (is_key(item, "audio.volume")) {
        host_volume_set(value);
        host_osd_show_volume(host_volume_get(), 0);
        s_volume_changed = true;
    } else {
        return 0;
    }
    std::fprintf(stderr, "corvane: setting %s is now %d\n", item->key, value);
    return 1;
}

int run_action(void*, const RecompRuntimeUiItem* item) {
    if (!is_key(item, "system.resume")) return 0;
    recomp_runtime_ui_close(s_ui);
    return 1;
}

void on_open_changed(void*, int open) {
    std::fprintf(stderr, "corvane: settings overlay %s\n", open ? "opened" : "closed");
}

RecompRuntimeUi* overlay() {
    if (s_ui != nullptr) return s_ui;
    RecompRuntimeUiStandardDesc d{};
    d.base.title = "Settings";
    d.base.get_value = get_value;
    d.base.set_value = set_value;
    d.base.run_action = run_action;
    d.base.on_open_changed = on_open_changed;
    d.base.system_code = "psx";
    d.standard_mask = RECOMP_RUNTIME_UI_STD_LINEAR_FILTER | RECOMP_RUNTIME_UI_STD_VOLUME |
                      RECOMP_RUNTIME_UI_STD_RESUME;
    s_ui = recomp_runtime_ui_create_standard(&d);
    return s_ui;
}

int action_of(SDL_Keycode key, uint16_t mod) {
    if (host_keymap_match(HOST_KEY_SETTINGS_MENU, key, mod)) return RECOMP_RUNTIME_UI_TOGGLE;
    switch (key) {
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE:
        return RECOMP_RUNTIME_UI_BACK;
    case SDLK_UP:
        return RECOMP_RUNTIME_UI_UP;
    case SDLK_DOWN:
        return RECOMP_RUNTIME_UI_DOWN;
    case SDLK_LEFT:
        return RECOMP_RUNTIME_UI_LEFT;
    case SDLK_RIGHT:
        return RECOMP_RUNTIME_UI_RIGHT;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE:
        return RECOMP_RUNTIME_UI_ACCEPT;
    default:
        return -1;
    }
}

// Keys drive the overlay; closing the window and gamepads coming and going are handled as while
// the game runs.
void handle_event(const SDL_Event& e) {
    if (e.type == SDL_KEYDOWN)
        settings_overlay_key(e.key.keysym.sym, e.key.repeat != 0, e.key.keysym.mod);
    else if (e.type != SDL_KEYUP)
        vblank_handle_event(e);
}

} // namespace

void settings_overlay_toggle() {
    RecompRuntimeUi* ui = overlay();
    if (ui != nullptr) recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_TOGGLE, 1, 0);
}

bool settings_overlay_is_open() {
    return recomp_runtime_ui_is_open(s_ui) != 0;
}

void settings_overlay_key(SDL_Keycode key, bool repeat, uint16_t mod) {
    const int action = action_of(key, mod);
    if (action >= 0) recomp_runtime_ui_handle_input(s_ui, action, 1, repeat ? 1 : 0);
}

void settings_overlay_run_modal() {
    if (!settings_overlay_is_open()) return;
    freeze_heartbeat_pause_begin();
    while (settings_overlay_is_open()) {
        // A stop asked for from outside closes the overlay so the next vertical blank can end.
        if (vblank_stop_requested()) recomp_runtime_ui_close(s_ui);
        SDL_Event e;
        while (settings_overlay_is_open() && SDL_PollEvent(&e))
            handle_event(e);
        if (s_volume_changed) host_osd_show_volume(host_volume_get(), 0);
        present_guest_frame();
        SDL_Delay(8);
    }
    s_volume_changed = false;
    freeze_heartbeat_pause_end();
}

void settings_overlay_draw(uint32_t* pixels, int w, int h) {
    recomp_runtime_ui_render_argb8888(s_ui, pixels, w, h, w * 4);
}

void settings_overlay_release() {
    recomp_runtime_ui_destroy(s_ui);
    s_ui = nullptr;
}
