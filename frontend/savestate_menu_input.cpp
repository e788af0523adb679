/*
 * Runs the savestate menu from opening to the save or load request. A key or pad chord toggles it
 * open, and the modal loop then feeds SDL events and pad readings into the same small set of
 * actions: select a slot, submit, save or close. All of them work on one global state object, and
 * whatever clears its open flag ends the loop. Saves and loads are only requested here, and
 * refusals leave the menu open.
 */
#include "frontend/savestate_menu_input.h"

#include "debug/crash_trace.h"
#include "debug/freeze_heartbeat.h"
#include "frontend/frame_present.h"
#include "frontend/frontend_state.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/machine_session.h"
#include "frontend/savestate_notify.h"
#include "frontend/vblank_events.h"
#include "frontend/vblank_host.h"
#include "input/pad_sampling.h"
#include "input/player_input.h"
#include "state/menu_panels.h"
#include "state/netplay.h"
#include "state/savestate_slots.h"
#include "platform/host_clock.h"

#include <cstdio>
#include <cstdlib>

SavestateMenuInput g_savestate_menu;

namespace {

constexpr uint32_t kRepeatMs = 160;
constexpr int kStickThreshold = 16000;

SavestateMenuInput& m() {
    return g_savestate_menu;
}

// Opening and closing go through here so that the flag and the displayed menu change together.
void show(bool open) {
    m().open = open;
    psx_savestate_menu_set_state(open ? 1 : 0, m().slot);
}

void close_with_toast() {
    show(false);
    host_osd_push("Save states closed", 800);
}

void select(int slot) {
    // C++ remainders keep the sign, so SAVESTATE_SLOTS is added before the second one. With 12
    // slots, -1 becomes 11 and 12 becomes 0.
    m().slot = (slot % SAVESTATE_SLOTS + SAVESTATE_SLOTS) % SAVESTATE_SLOTS;
    psx_savestate_menu_set_state(m().open ? 1 : 0, m().slot);
}

// Returns true when the action was refused, and the toast has then already been shown.
bool host_only_refusal() {
    if (!psx_netplay_active()) return false;
    host_osd_push("Save states are host-only in netplay", 1500);
    return true;
}

void save_selected() {
    if (host_only_refusal()) return;
    savestate_request_save(m().slot);
    if (m().open) show(false);
}

void handle_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        psx_crash_trace_set_exit_origin("sdl_window_close");
        end_process_after_shutdown(0);
    case SDL_KEYUP:
        savestate_menu_key_up(e.key.keysym.sym);
        break;
    case SDL_KEYDOWN:
        // The key that opened the menu is ignored until its release, or its own key-down could
        // close the menu again.
        if (e.key.repeat || (m().open_key != 0 && e.key.keysym.sym == m().open_key)) break;
        savestate_menu_key(e.key.keysym.sym, e.key.keysym.mod);
        break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        vblank_handle_event(e);
        break;
    default:
        break;
    }
}

void read_pad(uint32_t now) {
    // Without a pad every reading stays neutral but is still passed on, which clears the held
    // direction and the button history.
    HostGamepad* pad = g_players[0].gamepad;
    int dir = 0;
    bool load = false, save = false, cancel = false;
    if (pad) {
        const int x = host_gamepad_axis(pad, SDL_CONTROLLER_AXIS_LEFTX);
        if (host_gamepad_button(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT) ||
            host_gamepad_button(pad, SDL_CONTROLLER_BUTTON_DPAD_UP) || x < -kStickThreshold)
            dir = -1;
        // Tested second, so right or down wins when both directions are pressed.
        if (host_gamepad_button(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) ||
            host_gamepad_button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN) || x >= kStickThreshold + 1)
            dir = 1;
        load = host_gamepad_button(pad, SDL_CONTROLLER_BUTTON_A);
        save = host_gamepad_button(pad, SDL_CONTROLLER_BUTTON_X);
        cancel = host_gamepad_button(pad, SDL_CONTROLLER_BUTTON_B);
    }
    const bool toggle = hotkey_pad_binding_down(g_hotkey_pad_save_state_menu);
    savestate_menu_pad(dir, load, save, cancel, toggle, now);
}

} // namespace

void savestate_menu_input_reset() {
    m() = SavestateMenuInput{};
}

void savestate_menu_toggle(SDL_Keycode key) {
    if (m().open) {
        close_with_toast();
        return;
    }
    // Set for a keyboard opening too; the first pass that finds the chord up clears it.
    m().ignore_toggle_release = true;
    m().open_key = key;
    show(true);
}

void savestate_menu_submit(bool save) {
    if (save) {
        if (host_only_refusal()) return;
        savestate_request_save(m().slot);
    } else {
        // Tested first, so an empty slot neither arms the guard nor requests a load. The toast
        // counts slots from 1.
        if (!savestate_slot_exists(m().slot)) {
            char text[32];
            std::snprintf(text, sizeof text, "Slot %d is empty", m().slot + 1);
            host_osd_push(text, 1200);
            return;
        }
        savestate_input_guard_arm(host_ticks_ms());
        if (host_only_refusal()) return;
        savestate_request_load(m().slot);
    }
    if (m().open) show(false);
}

void savestate_menu_key(SDL_Keycode key, uint16_t mod) {
    // The number row follows its layout: 1 to 9 select slots 0 to 8, then 0, minus and equals
    // select 9, 10 and 11. These come before the hotkey test, so a menu hotkey bound to one of
    // them selects instead of closing.
    if (key >= SDLK_1 && key <= SDLK_9) return select(int(key - SDLK_1));
    if (key == SDLK_0) return select(9);
    if (key == SDLK_MINUS) return select(10);
    if (key == SDLK_EQUALS) return select(11);
    if (host_keymap_match(HOST_KEY_SAVE_STATE_MENU, key, mod) || key == SDLK_ESCAPE ||
        key == SDLK_BACKSPACE)
        return close_with_toast();
    if (key == SDLK_LEFT || key == SDLK_UP) return select(m().slot - 1);
    if (key == SDLK_RIGHT || key == SDLK_DOWN) return select(m().slot + 1);
    // Shift turns the confirm keys from load into save.
    if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE)
        return savestate_menu_submit((mod & KMOD_SHIFT) != 0);
    if (key == SDLK_l) return savestate_menu_submit(false);
    if (key == SDLK_s) return save_selected();
}

void savestate_menu_key_up(SDL_Keycode key) {
    if (m().open_key != 0 && key == m().open_key) m().open_key = 0;
}

void savestate_menu_pad(int dir, bool load, bool save, bool cancel, bool toggle, uint32_t now_ms) {
    // The opening chord reads as up until it is really released, so its next press counts as a new
    // edge.
    if (m().ignore_toggle_release) {
        if (!toggle) m().ignore_toggle_release = false;
        toggle = false;
    }
    // Only a change from up to down acts. The levels are stored before acting, so a button held
    // over an empty slot shows one toast, not one per pass.
    const bool new_load = load && !m().pad_load, new_save = save && !m().pad_save;
    const bool new_cancel = (cancel && !m().pad_cancel) || (toggle && !m().pad_toggle);
    m().pad_load = load;
    m().pad_save = save;
    m().pad_cancel = cancel;
    m().pad_toggle = toggle;
    if (new_load)
        savestate_menu_submit(false);
    else if (new_save)
        save_selected();
    else if (new_cancel)
        close_with_toast();
    // The action above may have closed the menu, and a closed menu must not step.
    if (!m().open) return;
    if (dir == 0) {
        m().held_dir = 0;
        return;
    }
    // Held from 1000 ms, a direction steps at 1000 and again on the first pass at or after 1160.
    // The unsigned difference stays right when the millisecond counter wraps.
    if (dir != m().held_dir || now_ms - m().last_step_ms >= kRepeatMs) {
        select(m().slot + dir);
        m().held_dir = dir;
        m().last_step_ms = now_ms;
    }
}

void savestate_menu_pad_hotkey() {
    const bool down = hotkey_pad_binding_down(g_hotkey_pad_save_state_menu);
    const bool pressed = down && !m().hotkey_was;
    // Stored before toggling, so a held chord toggles once.
    m().hotkey_was = down;
    if (pressed) savestate_menu_toggle(0);
}

void savestate_menu_run_modal() {
    if (!m().open) return;
    freeze_heartbeat_pause_begin();
    while (m().open) {
        // A stop asked for from outside closes the menu so the next vertical blank can end.
        if (vblank_stop_requested()) show(false);
        SDL_Event e;
        // The open flag is tested first, so events behind the one that closed the menu stay
        // queued.
        while (m().open && SDL_PollEvent(&e))
            handle_event(e);
        // Skips the pad, which could otherwise submit or save after the menu has closed.
        if (!m().open) break;
        read_pad(host_ticks_ms());
        present_guest_frame();
        SDL_Delay(8);
    }
    freeze_heartbeat_pause_end();
    // Presents once more so that the menu doesn't linger on screen.
    present_guest_frame();
    savestate_input_guard_arm(host_ticks_ms());
}
