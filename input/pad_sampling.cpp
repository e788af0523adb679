// Once per vertical blank: the players' host devices into the emulated pads.
#include "input/pad_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "input/host_reads.h"
#include "input/keybinds.h"
#include "input/pad_settings.h"
#include "input/sio.h"
#include "core/layer_hooks.h"

namespace {

// Turns host gamepads and keyboard into active-low button words, four stick bytes centred on 0x80
// and a pad type. sample_pad_into_sio either applies an override word or samples one or two
// players. For each player the analog decision comes first, because it settles whether stick axes
// count as buttons; buttons and sticks are then merged and handed to the emulated pad together.
// capture_pad_slot_exclusive builds a similar sample for its caller without writing it to the pad.
// These paths share each player's hybrid_latch, which remembers the last analog or digital choice.
constexpr int kLsUp = 16, kRsUp = 20;
constexpr int kDpadFirstButton = 11, kDpadLastButton = 14; // up, down, left, right
constexpr int kBackButton = 4;
constexpr int kPadButtonSlots = 26;

// Zero or a negative value means the player has no threshold of their own, and the global dead
// zone applies.
int32_t effective_threshold(int32_t threshold) {
    return threshold > 0 ? threshold : controller_deadzone;
}

bool button_down(HostGamepad* pad, int button) {
    return host_gamepad_button(pad, button) != 0;
}

int32_t axis(HostGamepad* pad, int a) {
    return host_gamepad_axis(pad, a);
}

// Axes 0 to 3 are the two sticks, x before y. Higher axes such as triggers are not matched, so
// they keep working as buttons while the pad is analog.
bool is_stick_axis(const ControllerSource& s) {
    return s.kind != kSourceButton && s.index >= 0 && s.index <= 3;
}

// The comparison is strict on both sides: with a threshold of 8000, a value of 8000 is still idle
// and 8001 or -8001 is active.
bool source_active(HostGamepad* pad, const ControllerSource& s, int32_t threshold) {
    switch (s.kind) {
    case kSourceButton:
        return button_down(pad, s.index);
    case kSourceAxisPos:
        return axis(pad, s.index) > threshold;
    case kSourceAxisNeg:
        return axis(pad, s.index) < -threshold;
    default:
        return false;
    }
}

// One active source is enough, and an entry without sources is never pressed.
bool entry_pressed(HostGamepad* pad, const PsxButtonMap& e, int32_t threshold,
                   bool skip_stick_axes) {
    for (const ControllerSource& s : e.sources) {
        if (skip_stick_axes && is_stick_axis(s)) continue;
        if (source_active(pad, s, threshold)) return true;
    }
    return false;
}

// Every connected device that is a gamepad, opened when nobody has it open yet.
template <typename F> void for_each_gamepad(F&& f) {
    for (int i = 0; i < host_gamepad_device_count(); ++i) {
        if (!host_gamepad_device_is_gamepad(i)) continue;
        HostGamepad* pad = host_gamepad_from_instance(host_gamepad_device_instance(i));
        if (!pad) pad = host_gamepad_open(i);
        if (pad) f(pad);
    }
}

const ControllerMap& map_for_pad(HostGamepad* pad) {
    const auto it = controller_maps_by_guid.find(gamepad_guid_text(pad));
    return it != controller_maps_by_guid.end() ? it->second : controller_map;
}

bool own_pad(const PlayerInput& p, const PadSources& src) {
    return src.own_pad && p.device_kind == kDeviceKindGamepad && p.gamepad;
}

// Measures the distance from the centre, not each axis alone: x = 6000 and y = 6000 give about
// 8485, which passes a dead zone of 8000 that neither axis would pass by itself.
bool deflected(HostGamepad* pad, int ax, int32_t deadzone) {
    const double x = axis(pad, ax), y = axis(pad, ax + 1);
    return std::sqrt(x * x + y * y) > deadzone;
}

// The four stick directions of `first` (ls_up or rs_up) are exactly the stick's own axes.
bool natural_stick(const ControllerMap& map, int first, int x_axis) {
    // The map's order is up, down, left, right, and up is negative y. For the right stick, x_axis
    // 2, the wanted sources are therefore 3-, 3+, 2-, 2+. An additional source on any direction
    // makes the stick count as remapped.
    const int y_axis = x_axis + 1;
    const ControllerSource want[4] = {{kSourceAxisNeg, y_axis},
                                      {kSourceAxisPos, y_axis},
                                      {kSourceAxisNeg, x_axis},
                                      {kSourceAxisPos, x_axis}};
    for (int d = 0; d < 4; ++d) {
        const auto& s = map[first + d].sources;
        if (s.size() != 1 || !(s[0] == want[d])) return false;
    }
    return true;
}

// A stick on its own axes keeps its proportional travel. A remapped one knows only pressed or not,
// so each axis jumps to an end; where opposite directions are both pressed, the later test wins,
// giving right and down.
void stick_from_map(const ControllerMap& map, HostGamepad* pad, int first, int x_axis,
                    int32_t threshold, uint8_t* xy) {
    if (natural_stick(map, first, x_axis)) {
        psx_stick_to_dualshock(axis(pad, x_axis), axis(pad, x_axis + 1), threshold,
                               controller_anti_deadzone, &xy[0], &xy[1]);
        return;
    }
    xy[0] = xy[1] = 0x80;
    if (entry_pressed(pad, map[first + 2], threshold, false)) xy[0] = 0x00;
    if (entry_pressed(pad, map[first + 3], threshold, false)) xy[0] = 0xFF;
    if (entry_pressed(pad, map[first + 0], threshold, false)) xy[1] = 0x00;
    if (entry_pressed(pad, map[first + 1], threshold, false)) xy[1] = 0xFF;
}

// Only the fixed analog mode sets dpad_to_stick. In hybrid mode the d-pad switches the pad to
// digital instead of moving the stick.
struct AnalogDecision {
    bool analog;
    bool dpad_to_stick;
};

// Hybrid pads turn analog when the stick moves and digital when the d-pad is used.
AnalogDecision decide_analog(PlayerInput& p, int32_t n, const PadSources& src) {
    if (p.device_kind == kDeviceKindKeyboard || p.mode == kPadModeDigital) return {false, false};
    if (p.mode == kPadModeAnalog) return {true, true};
    // The stick is asked before the d-pad, so it wins when both are used in the same frame. With
    // neither in use, the latch keeps the previous choice.
    if (hybrid_stick_active(p, src)) {
        p.hybrid_latch = 1;
        return {true, false};
    }
    if (hybrid_dpad_active(p.device_kind, p.gamepad, n, src)) {
        p.hybrid_latch = 0;
        return {false, false};
    }
    return {p.hybrid_latch != 0, false};
}

// Whether the savestate input guard holds the pads released this frame.
bool guard_holds(const uint8_t* keys) {
    // A maximum of zero means no guard is running. Otherwise the pads are held until the minimum
    // time, then for as long as something is still pressed, but not past the maximum. With 1000
    // and 3000, a button kept down from the menu holds the pads at 1500; releasing it ends the
    // guard at the next check, and at 3000 it ends regardless. Both times are cleared together so
    // that later frames leave at once.
    if (g_savestate_input_guard_max_until == 0) return false;
    const uint32_t now = host_input_reads().ticks_ms();
    if (now >= g_savestate_input_guard_max_until) {
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        return false;
    }
    if (now < g_savestate_input_guard_min_until) return true;
    // Return, keypad Enter, Space and L confirm the menus that lead to a load.
    bool held = keys[40] || keys[88] || keys[44] || keys[15] || psx_keybinds_any_held(keys, 1);
    if (!held)
        for_each_gamepad([&](HostGamepad* pad) {
            for (int b = 0; b < kPadButtonSlots; ++b)
                held = held || button_down(pad, b);
        });
    if (held) return true;
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    return false;
}

// The emulated pad and the layer hook receive the same values here, so what is noted matches what
// the guest can read.
void write_pad(int p, uint16_t buttons, const uint8_t sticks[4], bool analog) {
    sio_set_pad_state_slot(uint32_t(p), buttons);
    sio_set_pad_sticks(uint32_t(p), sticks[0], sticks[1], sticks[2], sticks[3]);
    sio_request_pad_type(uint32_t(p), analog);
    g_layer_hooks.state.note_pad(p, buttons, sticks, analog);
}

void sample_player(int p) {
    PlayerInput& pl = g_players[p];
    const int32_t n = p + 1;
    const bool any = dev_any_input_enabled() && p == 0;
    // A player without a device is left untouched: no released state is written, so whatever the
    // pad last held stays.
    if (pl.device_kind == kDeviceKindNone && !any) return;
    const PadSources src{uint8_t(pl.device_kind != kDeviceKindNone), 1, uint8_t(any)};
    // Decided before the guard is consulted, so the hybrid latch follows the devices, and the pad
    // type stays current, even while the buttons are held released.
    const AnalogDecision d = decide_analog(pl, n, src);
    const uint8_t* keys = host_input_reads().keyboard_state();
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    if (guard_holds(keys)) return write_pad(p, 0xFFFF, sticks, d.analog);

    uint16_t buttons = 0xFFFF;
    if (pl.device_kind == kDeviceKindGamepad)
        buttons = controller_pad_buttons(controller_map_for(pl), pl.gamepad, d.analog, pl.deadzone);
    else if (pl.device_kind == kDeviceKindKeyboard)
        buttons = psx_keybinds_pad_word(keys, n);
    // A cleared bit means pressed, so AND merges sources: 0xFFEF and 0xBFFF give 0xBFEF, both
    // buttons down. The player's keyboard binds therefore work alongside a gamepad.
    buttons &= psx_keybinds_pad_word(keys, n);
    if (any)
        for_each_gamepad([&](HostGamepad* pad) {
            buttons &= controller_pad_buttons(map_for_pad(pad), pad, d.analog, controller_deadzone);
        });

    if (d.dpad_to_stick || d.analog) {
        // This call recentres all four bytes, so it must come before the keyboard and the other
        // pads add theirs.
        pad_sticks_for(pl, n, sticks, d.dpad_to_stick);
        psx_keybinds_sticks(keys, n, sticks);
        if (any)
            for_each_gamepad([&](HostGamepad* pad) {
                for (int s = 0; s < 2; ++s) {
                    uint8_t xy[2];
                    psx_stick_to_dualshock(axis(pad, 2 * s), axis(pad, 2 * s + 1),
                                           controller_deadzone, controller_anti_deadzone, &xy[0],
                                           &xy[1]);
                    // A centred pad writes nothing; otherwise an idle pad later in the list would
                    // cancel one being moved. Among several deflected pads the last one wins,
                    // separately for each stick.
                    if (xy[0] != 0x80 || xy[1] != 0x80) std::memcpy(&sticks[2 * s], xy, 2);
                }
            });
    }
    write_pad(p, buttons, sticks, d.analog);
}

} // namespace

// Starts from all released and clears the bit of each pressed entry; without a pad the word stays
// 0xFFFF. Passing skip_stick_axes keeps a stick that is reported as analog from pressing buttons
// as well.
uint16_t controller_pad_buttons(const ControllerMap& map, HostGamepad* pad, bool skip_stick_axes,
                                int32_t threshold) {
    if (!pad) return 0xFFFF;
    const int32_t t = effective_threshold(threshold);
    uint16_t word = 0xFFFF;
    for (const PsxButtonMap& e : map) {
        if (!entry_pressed(pad, e, t, skip_stick_axes)) continue;
        word &= uint16_t(~e.bit);
        // In a digital sample an entry may also press a second, d-pad bit, which lets a stick
        // steer games that read only buttons.
        if (!skip_stick_axes) word &= uint16_t(~e.stick_dpad_bit);
    }
    return word;
}

// Rescales the stick's distance from the centre so that travel starts at the dead zone's edge and
// still reaches the end. With x = 20000, y = 0, a dead zone of 8000 and no anti-dead zone, t is
// 12000 / 24767, the scaled value 15876, and the byte (15876 >> 8) + 128 = 190. Inside the dead
// zone both bytes are 0x80. Either output pointer may be null.
extern "C" void psx_stick_to_dualshock(int32_t x, int32_t y, int32_t deadzone,
                                       int32_t anti_deadzone, uint8_t* out_x, uint8_t* out_y) {
    const double ad = std::clamp(anti_deadzone, 0, 32767);
    const auto sx = double(int16_t(x)), sy = double(int16_t(y));
    uint8_t bx = 0x80, by = 0x80;
    const double dz = std::max(deadzone, 0);
    const double m = std::sqrt(sx * sx + sy * sy);
    // A dead zone of 32767 or more turns the stick off, which also keeps the divisor below from
    // reaching zero.
    if (deadzone < 32767 && m > dz && m != 0) {
        const double t = std::clamp((std::min(m, 32767.0) - dz) / (32767.0 - dz), 0.0, 1.0);
        // Dividing by the length keeps the stick's direction. The anti-dead zone is the shortest
        // length produced: with 4000, a stick just past the dead zone starts at about 4000 rather
        // than 0.
        const double scale = (ad + (32767.0 - ad) * t) / m;
        const auto conv = [&](double v) {
            const long r = std::lround(v * scale); // halves away from zero
            // The shift rounds down, so 32767 becomes 255, 0 becomes 128 and a slight negative
            // such as -1 becomes 127.
            return uint8_t((std::clamp<long>(r, -32768, 32767) >> 8) + 128);
        };
        bx = conv(sx);
        by = conv(sy);
    }
    if (out_x) *out_x = bx;
    if (out_y) *out_y = by;
}

// Only the left stick, axes 0 and 1, counts; moving the right one does not turn a hybrid pad
// analog. The player's own pad uses the player's dead zone, the other pads the global one.
bool hybrid_stick_active(const PlayerInput& player, const PadSources& sources) {
    if (own_pad(player, sources) &&
        deflected(player.gamepad, 0, effective_threshold(player.deadzone)))
        return true;
    bool active = false;
    if (sources.any_pad)
        for_each_gamepad(
            [&](HostGamepad* pad) { active = active || deflected(pad, 0, controller_deadzone); });
    return active;
}

// Looks at the physical d-pad buttons and not at the controller map, so a remapped d-pad still
// switches a hybrid pad to digital.
bool hybrid_dpad_active(int32_t device_kind, HostGamepad* pad, int32_t player_number,
                        const PadSources& sources) {
    const auto dpad = [](HostGamepad* g) {
        for (int b = kDpadFirstButton; b <= kDpadLastButton; ++b)
            if (button_down(g, b)) return true;
        return false;
    };
    if (sources.own_pad && device_kind == kDeviceKindGamepad && pad && dpad(pad)) return true;
    bool active = false;
    if (sources.any_pad) for_each_gamepad([&](HostGamepad* g) { active = active || dpad(g); });
    if (active) return true;
    return sources.keyboard &&
           psx_keybinds_dpad_active(host_input_reads().keyboard_state(), player_number);
}

void pad_sticks_for(const PlayerInput& player, int32_t player_number, uint8_t out[4],
                    bool dpad_moves_left_stick) {
    // Centring comes first, so each early return below leaves a valid neutral result.
    std::memset(out, 0x80, 4);
    if (player.device_kind == kDeviceKindKeyboard) {
        psx_keybinds_sticks(host_input_reads().keyboard_state(), player_number, out);
        return;
    }
    if (player.device_kind != kDeviceKindGamepad || !player.gamepad) return;
    const ControllerMap& map = controller_map_for(player);
    const int32_t t = effective_threshold(player.deadzone);
    stick_from_map(map, player.gamepad, kLsUp, 0, t, &out[0]);
    stick_from_map(map, player.gamepad, kRsUp, 2, t, &out[2]);
    if (!dpad_moves_left_stick) return;
    // Only the d-pad entries' buttons and triggers: their stick axes already moved the stick.
    const auto pressed = [&](int i) { return entry_pressed(player.gamepad, map[i], t, true); };
    // Map entries 0 to 3 are the d-pad's up, down, left and right. They are applied after the
    // stick, so a pressed direction replaces that axis and leaves the other at the stick's value.
    if (pressed(2)) out[0] = 0x00;
    if (pressed(3)) out[0] = 0xFF;
    if (pressed(0)) out[1] = 0x00;
    if (pressed(1)) out[1] = 0xFF;
}

// An override word replaces sampling for the whole call, and the second pad is then not written.
// Otherwise the clamp means that a pad count of 0 still samples the first player.
extern "C" void sample_pad_into_sio(int) {
    uint16_t mash = 0xFFFF;
    if (g_layer_hooks.state.pad_mash_override(&mash)) return apply_input_override_to_sio(mash);
    const int count = std::clamp(g_offline_pad_count, 1, 2);
    for (int p = 0; p < count; ++p)
        sample_player(p);
}

extern "C" void apply_input_override_to_sio(uint16_t buttons) {
    sio_set_pad_state_slot(0, buttons);
    PlayerInput& p = g_players[0];
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    bool analog = false;
    const auto down = [&](uint16_t bit) { return (buttons & bit) == 0; };
    const bool dpad = down(0x0010) || down(0x0040) || down(0x0080) || down(0x0020);
    // In this case the override's d-pad bits also drive the left stick: the word 0xFFEF has up
    // pressed, giving a vertical byte of 0x00 and an analog pad. Right wins over left, and down
    // over up.
    if (p.device_kind != kDeviceKindKeyboard &&
        ((p.device_kind == kDeviceKindNone && dev_any_input_enabled()) ||
         p.mode == kPadModeAnalog)) {
        sticks[0] = down(0x0020) ? 0xFF : down(0x0080) ? 0x00 : 0x80;
        sticks[1] = down(0x0040) ? 0xFF : down(0x0010) ? 0x00 : 0x80;
        analog = true;
    } else if (p.mode == kPadModeHybrid && p.device_kind != kDeviceKindKeyboard) {
        // An override word carries no stick movement, so it can only clear the latch; without a
        // d-pad press the pad keeps the type chosen earlier.
        if (dpad) p.hybrid_latch = 0;
        analog = !dpad && p.hybrid_latch != 0;
    }
    sio_set_pad_sticks(0, sticks[0], sticks[1], 0x80, 0x80);
    sio_request_pad_type(0, analog);
    g_layer_hooks.state.note_pad(0, buttons, sticks, analog);
}

// Decodes three ranges of codes. 1 to 26 is Back plus button code - 1, so 5 is Back alone. 100 to
// 111 is Back plus an axis half, odd codes being positive: 103 is axis 1 above 16000. Above 1000
// the rest is a bit mask of buttons that must all be down, with Back needed only if its bit is
// set: 1017 leaves 17, buttons 0 and 4. Other codes are never down.
extern "C" bool hotkey_pad_binding_down(int32_t code) {
    HostGamepad* pad = g_players[0].gamepad;
    if (!pad || code <= 0) return false;
    if (code <= kPadButtonSlots) return button_down(pad, kBackButton) && button_down(pad, code - 1);
    if (code >= 100 && code <= 111) {
        if (!button_down(pad, kBackButton)) return false;
        const int32_t v = axis(pad, (code - 100) / 2);
        return (code & 1) ? v > 16000 : v < -16000;
    }
    if (code > 1000) {
        const uint32_t mask = uint32_t(code - 1000) & ((1u << kPadButtonSlots) - 1);
        if (mask == 0) return false;
        for (int k = 0; k < kPadButtonSlots; ++k)
            if ((mask >> k & 1u) && !button_down(pad, k)) return false;
        return true;
    }
    return false;
}

bool capture_pad_slot_exclusive(int32_t player, PsxNetPad* out, int32_t) {
    if (!out) return false;
    *out = PsxNetPad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 0};
    // The output has already been set to released and centred with taken at 0, so a caller that
    // ignores the false result still sees a neutral pad.
    if (player < 0 || player > 1) return false;
    PlayerInput& p = g_players[player];
    if (p.device_kind == kDeviceKindNone) return false;
    const PadSources src{1, 1, 0};
    const uint8_t* keys = host_input_reads().keyboard_state();
    const int32_t n = player + 1;
    uint16_t buttons = 0xFFFF;
    bool analog = false;
    if (p.device_kind == kDeviceKindKeyboard) {
        buttons = psx_keybinds_pad_word(keys, n);
    } else {
        // The decision updates the player's hybrid_latch, so taking a sample here also affects the
        // type that later samples fall back on.
        analog = decide_analog(p, n, src).analog;
        if (p.device_kind == kDeviceKindGamepad)
            buttons = controller_pad_buttons(controller_map_for(p), p.gamepad, analog, p.deadzone);
    }
    // A keyboard player's sample is digital: its sticks stay centred.
    if (p.device_kind != kDeviceKindKeyboard && (p.mode == kPadModeAnalog || analog))
        pad_sticks_for(p, n, out->sticks, p.mode == kPadModeAnalog);
    out->buttons = buttons;
    out->analog = analog ? 1 : 0;
    out->taken = 1;
    return true;
}
