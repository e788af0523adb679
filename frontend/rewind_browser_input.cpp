/*
 * Turns keyboard, mouse and player 1's pad input into calls on the rewind strip. One entry point
 * does the per-frame work: it watches the pad binding for a fresh press that opens the strip, and
 * it counts and animates. The other holds the caller in a loop until the strip closes. Each pass
 * of that loop drains the SDL queue, merges short taps with the keys and buttons held now, hands
 * the four resulting levels to the strip and presents the picture. Page keys, wheel, left click
 * and keypad Enter act straight from their events.
 */
#include "frontend/rewind_browser_input.h"

#include "debug/crash_trace.h"
#include "debug/freeze_heartbeat.h"
#include "frontend/frame_present.h"
#include "frontend/frontend_state.h"
#include "frontend/host_keymap.h"
#include "frontend/machine_session.h"
#include "frontend/savestate_notify.h"
#include "frontend/vblank_events.h"
#include "frontend/vblank_host.h"
#include "input/pad_sampling.h"
#include "input/player_input.h"
#include "state/rewind.h"
#include "platform/host_clock.h"

#include <SDL.h>

#include <cstdlib>

namespace {

// Both comparisons are strict, so 16000 still counts as centred and 16001 as right.
constexpr int kStickThreshold = 16000;
constexpr int kPageStep = 4; // snapshots: a second at the default interval of 15 frames
// The binding's level at the last rewind_browser_frame call. The modal loop doesn't touch it, so a
// chord still held when the strip closes is not a new press.
bool s_hotkey_was = false;

// Keys pressed since the last pass: a tap shorter than one pass still counts as held once.
struct Taps {
    bool left, right, accept, cancel;
};
Taps s_taps;

// These keys mirror the held-key lists in rewind_browser_run_modal. A key added only there would
// lose taps shorter than one pass.
void note_tap(SDL_Scancode code) {
    switch (code) {
    case SDL_SCANCODE_LEFT:
        s_taps.left = true;
        break;
    case SDL_SCANCODE_RIGHT:
        s_taps.right = true;
        break;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_SPACE:
    case SDL_SCANCODE_Z:
    case SDL_SCANCODE_A:
        s_taps.accept = true;
        break;
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_BACKSPACE:
    case SDL_SCANCODE_X:
    case SDL_SCANCODE_B:
        s_taps.cancel = true;
        break;
    default:
        break;
    }
}

void handle_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        psx_crash_trace_set_exit_origin("sdl_window_close");
        end_process_after_shutdown(0);
    case SDL_KEYDOWN:
        // Page Up and Page Down jump a second of snapshots (repeats allowed); the keypad's
        // Enter takes the selection at once.
        if (e.key.keysym.scancode == SDL_SCANCODE_PAGEUP ||
            e.key.keysym.scancode == SDL_SCANCODE_PAGEDOWN) {
            psx_rewind_move(e.key.keysym.scancode == SDL_SCANCODE_PAGEUP ? -kPageStep : kPageStep);
            break;
        }
        // Repeats stop here so that a held rewind key toggles once; held arrows are read from the
        // keyboard state instead.
        if (e.key.repeat) break;
        if (host_keymap_match(HOST_KEY_REWIND, e.key.keysym.sym, e.key.keysym.mod))
            psx_rewind_toggle();
        else if (e.key.keysym.scancode == SDL_SCANCODE_KP_ENTER)
            psx_rewind_accept();
        else
            note_tap(e.key.keysym.scancode);
        break;
    case SDL_MOUSEWHEEL:
        // Scrolling up goes back in time, one snapshot a notch.
        if (e.wheel.y != 0)
            psx_rewind_move(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? e.wheel.y : -e.wheel.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) psx_rewind_accept();
        break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        // This loop empties the SDL queue itself, so hot-plug events must be passed on or they
        // would be lost.
        vblank_handle_event(e);
        break;
    default:
        break;
    }
}

bool any_key(const uint8_t* keys, std::initializer_list<SDL_Scancode> codes) {
    for (SDL_Scancode c : codes)
        if (keys[c]) return true;
    return false;
}

} // namespace

void rewind_browser_frame() {
    const bool down = hotkey_pad_binding_down(g_hotkey_pad_rewind);
    // The binding only opens the strip; with the strip already open a press does nothing here.
    if (down && !s_hotkey_was && !psx_rewind_is_open()) psx_rewind_toggle();
    s_hotkey_was = down;
    psx_rewind_note_frame();
    psx_rewind_present_tick(host_ticks_ms());
}

void rewind_browser_run_modal() {
    if (!psx_rewind_is_open()) return;
    freeze_heartbeat_pause_begin();
    while (psx_rewind_is_open()) {
        // A stop asked for from outside closes the strip so the next vertical blank can end.
        if (vblank_stop_requested()) {
            psx_rewind_cancel();
            break;
        }
        // Cleared before polling, so a tap reads as held for exactly one pass and as released on
        // the next.
        s_taps = Taps{};
        SDL_Event e;
        while (SDL_PollEvent(&e))
            handle_event(e);
        // Read after the poll loop, because polling is what refreshes this array. SDL owns it, so
        // it is not freed.
        const uint8_t* keys = SDL_GetKeyboardState(nullptr);
        bool left = s_taps.left || any_key(keys, {SDL_SCANCODE_LEFT});
        bool right = s_taps.right || any_key(keys, {SDL_SCANCODE_RIGHT});
        bool accept = s_taps.accept || any_key(keys, {SDL_SCANCODE_RETURN, SDL_SCANCODE_SPACE,
                                                      SDL_SCANCODE_Z, SDL_SCANCODE_A});
        bool cancel = s_taps.cancel || any_key(keys, {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_BACKSPACE,
                                                      SDL_SCANCODE_X, SDL_SCANCODE_B});
        // Fetched anew on each pass, since the events above may change the pad; without one the
        // keyboard works alone.
        if (HostGamepad* pad = g_players[0].gamepad) {
            const int x = host_gamepad_axis(pad, SDL_CONTROLLER_AXIS_LEFTX);
            left |=
                host_gamepad_button(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT) || x < -kStickThreshold;
            right |=
                host_gamepad_button(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || x > kStickThreshold;
            accept |= host_gamepad_button(pad, SDL_CONTROLLER_BUTTON_A) != 0;
            cancel |= host_gamepad_button(pad, SDL_CONTROLLER_BUTTON_B) ||
                      host_gamepad_button(pad, SDL_CONTROLLER_BUTTON_BACK) ||
                      host_gamepad_button(pad, SDL_CONTROLLER_BUTTON_RIGHTSTICK);
        }
        // Called even when all four are false, so that the strip sees releases.
        psx_rewind_nav_held(left, right, accept, cancel, host_ticks_ms());
        psx_rewind_present_tick(host_ticks_ms());
        present_guest_frame();
        SDL_Delay(8);
    }
    // Both ways out of the loop arrive here; a return from inside it would leave the heartbeat
    // paused.
    freeze_heartbeat_pause_end();
    savestate_input_guard_arm(host_ticks_ms());
}
