// Input sources per player, pad modes, mouse and motion settings, and the capture state
// machine of the controller screens.
#include "setup/launcher_input_sources.h"

#include "setup/launcher_text.h"

#include <algorithm>
#include <cstring>

extern "C" {

// Changes the launcher model's input settings and drives its capture flags; nothing here reads a
// device or writes a file. A begin function marks what is being captured, the caller passes in the
// code it saw through one of the two set_captured functions, and store_captured puts it in the
// matching table. Storing does not end the capture, so the caller must then advance or cancel.
// Map-all chains pad captures through a fixed order. Public functions check the model pointer for
// null, and most player numbers are clamped.
const char* const kPsxPadButtons[24] = {
    "Up",         "Down",         "Left",         "Right",        "Triangle",
    "Circle",     "Cross",        "Square",       "L1",           "L2",
    "R1",         "R2",           "L3",           "R3",           "Start",
    "Select",     "L-Stick Up",   "L-Stick Down", "L-Stick Left", "L-Stick Right",
    "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right"};

// Each entry is an index into kPsxPadButtons and each index occurs once. The run starts with the
// four directions, goes on to the left stick and then to Cross, Circle, Square and Triangle.
const int kPsxGamepadBindOrder[24] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                      20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

} // extern "C"

namespace {

int clamp_player(int player) {
    // Keeps a player number inside the eight per-player entries: -1 becomes 0 and 9 becomes 7.
    return std::clamp(player, 0, 7);
}

bool pad_modes_checked(const LauncherModel* m) {
    return m->offer_pad_modes && m->validate_pad_modes;
}

bool has_pad_mode_list(const LauncherModel* m) {
    return m->profile != nullptr && m->profile->pad_modes != nullptr &&
           m->profile->pad_mode_count > 0;
}

// A keyboard plays digital, a gamepad analog, while the console's pads know no mode list.
void couple_pad_mode(LauncherModel* m, int player) {
    // With a mode list the choice belongs to the player, so a change of source must not override
    // it. Source none also leaves the mode as it was.
    if (!pad_modes_checked(m) || has_pad_mode_list(m)) return;
    const int source = m->settings.player_source[player];
    if (source == kLmSourceKeyboard) m->settings.pad_mode[player] = 2;
    if (source == kLmSourceGamepad) m->settings.pad_mode[player] = 1;
}

void clear_pad_identity(LauncherModel* m, int player) {
    // The three fields describe one pad and are cleared together, so a label or a stored guid does
    // not outlive it.
    m->pad_instance_id[player] = 0;
    m->pad_display_name[player][0] = '\0';
    m->settings.pad_guid[player][0] = '\0';
}

// The bound of capture_index: the profile's button count, at most 24.
int capture_bound(const LauncherModel* m) {
    // Without a profile twelve buttons are assumed.
    return m->profile != nullptr ? std::clamp(m->profile->button_count, 0, 24) : 12;
}

// Starts a button capture and switches off the assist, camera and hotkey ones, so the next input
// has one destination. The map-all fields are left alone because a map-all run starts each of its
// steps through here. A slot other than 1 means the first slot.
void start_capture(LauncherModel* m, int button, int slot, bool pad) {
    m->capture_active = 1;
    m->capture_index = button;
    m->capture_second_slot = slot == 1 ? 1 : 0;
    m->capture_mouse_ok = 1;
    m->camera_capture_active = 0;
    m->capture_assist = 0;
    m->hotkey_capture_active = 0;
    m->capture_pad = pad ? 1 : 0;
}

// A pad capture of button, or (for an index out of bounds) an active capture turned into one.
void pad_capture_or_turn(LauncherModel* m, int button) {
    if (button >= 0 && button < capture_bound(m))
        start_capture(m, button, 0, true);
    else if (m->capture_active)
        m->capture_pad = 1;
}

bool is_psx(const LauncherModel* m) {
    return m->profile != nullptr && m->profile->system != nullptr &&
           std::strcmp(m->profile->system, "psx") == 0;
}

} // namespace

extern "C" {

void launcher_model_set_source(LauncherModel* m, int player, int type, int instance_id,
                               const char* name, const char* guid) {
    if (m == nullptr) return;
    const int p = clamp_player(player);
    // Types outside 0 to 2 are pulled to the nearest end instead of being refused.
    const int t = std::clamp(type, 0, 2);
    m->settings.player_source[p] = t;
    if (t == kLmSourceGamepad) {
        m->pad_instance_id[p] = instance_id;
        lm_set(m->pad_display_name[p], name != nullptr ? name : "Gamepad");
        lm_set(m->settings.pad_guid[p], guid);
    } else {
        clear_pad_identity(m, p);
    }
    // Must come after the source is stored, because the mode is derived from it.
    couple_pad_mode(m, p);
}

void launcher_model_cycle_player_src(LauncherModel* m, int player) {
    if (m == nullptr) return;
    const int p = clamp_player(player);
    int& source = m->settings.player_source[p];
    // Goes 0, 1, 2 and back to 0; a stored value out of range also restarts at 0. The pad's name
    // and guid are kept, unlike in launcher_model_set_source.
    source = (source >= 0 && source < 2) ? source + 1 : 0;
    couple_pad_mode(m, p);
}

const char* launcher_model_player_src_label(const LauncherModel* m, int player) {
    if (m == nullptr) return "None";
    const int p = clamp_player(player);
    const int source = m->settings.player_source[p];
    if (source == kLmSourceKeyboard) {
        // The mouse belongs to the first player alone, so the others show the keyboard by itself.
        if (p == 0 && m->offer_mouse && m->settings.mouse_enabled) return "Keyboard + Mouse";
        return "Keyboard";
    }
    if (source == kLmSourceGamepad) {
        const char* name = m->pad_display_name[p];
        // The bare word Gamepad is the placeholder for a missing name, so the guid is preferred
        // over it when there is one.
        if (name[0] != '\0' && std::strcmp(name, "Gamepad") != 0) return name;
        if (m->settings.pad_guid[p][0] != '\0') return m->settings.pad_guid[p];
        return "Gamepad";
    }
    return "None";
}

void launcher_model_set_pad_mode(LauncherModel* m, int player, int mode) {
    if (m == nullptr || !pad_modes_checked(m)) return;
    // Modes are chosen for two players only: every number above 0 shares entry 1.
    // launcher_model_active_button_count picks its entry the same way, and the two must agree.
    const int p = player <= 0 ? 0 : 1;
    if (has_pad_mode_list(m)) {
        // Only an id found in the profile's list is stored; any other leaves the mode unchanged.
        for (int i = 0; i < m->profile->pad_mode_count; ++i)
            if (m->profile->pad_modes[i].id == mode) m->settings.pad_mode[p] = mode;
        return;
    }
    // A keyboard can be set to digital only, so a request for another mode is ignored.
    if (m->settings.player_source[p] == kLmSourceKeyboard) {
        if (mode == 2) m->settings.pad_mode[p] = 2;
        return;
    }
    // Other sources get one of two values: 0 and 1 give analog, 2 and above give digital.
    m->settings.pad_mode[p] = mode < 2 ? 1 : 2;
}

int launcher_model_active_button_count(const LauncherModel* m, int player) {
    if (m == nullptr || m->profile == nullptr) return 12;
    // The profile's count serves unless the current mode is in the list, whose own count then
    // replaces it.
    int count = m->profile->button_count;
    if (has_pad_mode_list(m)) {
        const int mode = m->settings.pad_mode[player <= 0 ? 0 : 1];
        for (int i = 0; i < m->profile->pad_mode_count; ++i)
            if (m->profile->pad_modes[i].id == mode) count = m->profile->pad_modes[i].button_count;
    }
    // Keeps the count within the 24 buttons a capture can address.
    return std::clamp(count, 0, 24);
}

void launcher_model_deadzone_delta(LauncherModel* m, int player, int delta) {
    if (m == nullptr) return;
    int& dz = m->settings.deadzone_pct[clamp_player(player)];
    // The delta is added to the stored percentage, so 95 plus 10 stops at 100.
    dz = std::clamp(dz + delta, 0, 100);
}

void launcher_model_set_mouse_source(LauncherModel* m, int on) {
    if (m == nullptr || !m->offer_mouse) return;
    // The first player moves to the keyboard even when the mouse is being turned off, and loses
    // any pad identity with it.
    m->settings.player_source[0] = kLmSourceKeyboard;
    clear_pad_identity(m, 0);
    couple_pad_mode(m, 0);
    m->settings.mouse_enabled = on != 0 ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value) {
    if (m != nullptr) m->settings.mouse_sensitivity = std::clamp(value, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
    if (m != nullptr) m->settings.mouse_invert_x = m->settings.mouse_invert_x ? 0 : 1;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
    if (m != nullptr) m->settings.mouse_invert_y = m->settings.mouse_invert_y ? 0 : 1;
}

void launcher_model_set_mouse_bind(LauncherModel* m, int mouse_button, int pad_button) {
    if (m == nullptr || mouse_button < 0 || mouse_button > 2) return;
    // Any negative pad button is stored as -1, so unbound has a single form.
    m->settings.mouse_bind[mouse_button] = pad_button < 0 ? -1 : pad_button;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value) {
    if (m != nullptr && m->offer_gyro)
        m->settings.gyro_sensitivity = std::clamp(value, 0.25f, 4.0f);
}

void launcher_model_request_skip_toggle(LauncherModel* m) {
    if (m == nullptr) return;
    // Turning the skip off takes effect at once, while turning it on only opens the question;
    // launcher_model_skip_confirm sets the flag.
    if (m->settings.skip_launcher)
        m->settings.skip_launcher = 0;
    else
        m->skip_confirm_open = 1;
}

void launcher_model_skip_confirm(LauncherModel* m) {
    if (m == nullptr) return;
    m->settings.skip_launcher = 1;
    m->skip_confirm_open = 0;
}

void launcher_model_skip_cancel(LauncherModel* m) {
    if (m != nullptr) m->skip_confirm_open = 0;
}

void launcher_model_begin_capture(LauncherModel* m, int button) {
    launcher_model_begin_capture_slot(m, button, 0);
}

void launcher_model_begin_capture_slot(LauncherModel* m, int button, int slot) {
    // Unlike the pad variant, an index out of bounds does nothing here, even during a running
    // capture.
    if (m == nullptr || button < 0 || button >= capture_bound(m)) return;
    start_capture(m, button, slot, false);
}

void launcher_model_begin_pad_capture(LauncherModel* m, int button) {
    if (m != nullptr) pad_capture_or_turn(m, button);
}

void launcher_model_begin_map_all(LauncherModel* m) {
    if (m == nullptr || !is_psx(m)) return;
    const int p = clamp_player(m->selected_player);
    // The run needs a gamepad with a known guid as the selected player's source; otherwise nothing
    // changes.
    if (m->settings.player_source[p] != kLmSourceGamepad || m->settings.pad_guid[p][0] == '\0')
        return;
    m->map_all_active = 1;
    // The first step need not wait for a release, but the later ones do: the button just bound is
    // probably still held and would be taken again.
    m->capture_wait_release = 0;
    m->map_all_step = 0;
    pad_capture_or_turn(m, kPsxGamepadBindOrder[0]);
}

void launcher_model_map_all_advance(LauncherModel* m) {
    if (m == nullptr || !m->map_all_active) return;
    // Steps run from 0 to 23. The first 23 calls each move on by one button, and the 24th finds
    // step 23 and ends the run with its capture.
    if (m->map_all_step < 23) {
        m->map_all_step += 1;
        m->capture_wait_release = 1;
        pad_capture_or_turn(m, kPsxGamepadBindOrder[m->map_all_step]);
        return;
    }
    m->map_all_active = 0;
    m->capture_wait_release = 0;
    m->map_all_step = 0;
    m->capture_active = 0;
    m->capture_pad = 0;
}

void launcher_model_begin_assist_capture(LauncherModel* m, int shortcut, int pad) {
    if (m == nullptr || !m->model_binds || shortcut < 0 || shortcut >= m->assist_bind_count) return;
    m->capture_active = 1;
    // With this flag set, capture_index counts assist shortcuts instead of buttons, and
    // store_captured picks its table by it.
    m->capture_assist = 1;
    m->hotkey_capture_active = 0;
    m->capture_pad = pad != 0 ? 1 : 0;
    m->capture_index = shortcut;
    m->capture_second_slot = 0;
}

static void store_captured(LauncherModel* m, int code, bool pad) {
    // A key arriving during a pad capture is dropped, and so is a pad code during a key capture,
    // so the capture goes on waiting for the right kind.
    if (m == nullptr || !m->capture_active || (m->capture_pad != 0) != pad) return;
    const int index = m->capture_index;
    if (index < 0) return;
    if (m->capture_assist) {
        // The count comes from the model, so the index is also held below 8 before it is used on
        // the assist tables.
        if (index < m->assist_bind_count && index < 8)
            (pad ? m->settings.assist_pad_bind : m->settings.assist_key_bind)[index] = code;
        return;
    }
    const int p = clamp_player(m->selected_player);
    // The limit is that of the player's current pad mode, which can be lower than the one the
    // capture started under. In a mode with 14 buttons, a code captured for index 16 is not
    // stored.
    if (index < launcher_model_active_button_count(m, p))
        (pad ? m->settings.pad_bind : m->settings.key_bind)[p][index] = code;
}

void launcher_model_set_captured_key(LauncherModel* m, int key_code) {
    store_captured(m, key_code, false);
}

void launcher_model_set_captured_pad(LauncherModel* m, int pad_code) {
    store_captured(m, pad_code, true);
}

void launcher_model_reset_player_bindings(LauncherModel* m, int player) {
    // Without saved defaults there is nothing to copy from, so the bindings stay as they are.
    if (m == nullptr || !m->model_binds || !m->has_default_settings) return;
    const int p = clamp_player(player);
    // Key and pad rows are replaced whole, for this player only.
    std::memcpy(m->settings.key_bind[p], m->default_settings.key_bind[p],
                sizeof m->settings.key_bind[p]);
    std::memcpy(m->settings.pad_bind[p], m->default_settings.pad_bind[p],
                sizeof m->settings.pad_bind[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
    if (m == nullptr || !m->model_binds || !m->has_default_settings) return;
    // The assist tables have no player index, so this reset affects the shortcuts for everyone.
    std::memcpy(m->settings.assist_key_bind, m->default_settings.assist_key_bind,
                sizeof m->settings.assist_key_bind);
    std::memcpy(m->settings.assist_pad_bind, m->default_settings.assist_pad_bind,
                sizeof m->settings.assist_pad_bind);
}

void launcher_model_cancel_capture(LauncherModel* m) {
    if (m == nullptr) return;
    m->capture_active = 0;
    m->capture_pad = 0;
    m->capture_assist = 0;
    // Map-all must end as well, or the next launcher_model_map_all_advance would start a new
    // capture.
    m->map_all_active = 0;
    m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int hotkey) {
    if (m == nullptr || hotkey < 0 || hotkey > 15) return;
    // Button and camera captures are switched off first, so the next input goes to the hotkey. The
    // same exchange is made when a camera capture begins.
    m->capture_active = 0;
    m->capture_pad = 0;
    m->capture_assist = 0;
    m->camera_capture_active = 0;
    m->hotkey_capture_active = 1;
    m->hotkey_capture_index = hotkey;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
    if (m != nullptr) m->hotkey_capture_active = 0;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int index) {
    // Camera indices run from 0 to 11; one outside that range leaves a running capture untouched.
    if (m == nullptr || index < 0 || index > 11) return;
    m->capture_active = 0;
    m->capture_pad = 0;
    m->capture_assist = 0;
    m->hotkey_capture_active = 0;
    m->camera_capture_active = 1;
    m->camera_capture_index = index;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
    if (m != nullptr) m->camera_capture_active = 0;
}

} // extern "C"
