// Gamepads for the launcher over the host's gamepads: up to eight open slots kept in step
// with the connected pads, gyroscopes switched on only while motion input is wanted.
#include "setup/launcher_input.h"

#include "platform/host_gamepad.h"
#include "setup/launcher_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
// Each poll walks the host's devices, fills the caller's list with the gamepads among them and
// opens those without a slot. Afterwards it closes slots whose pad did not make the list. The rest
// and button queries work on these open slots by instance id, so a pad can be asked about only
// after a poll has opened it. Shutdown closes what is still open.
LauncherPadInfo g_pads[8];
}

namespace {

// Ties an instance id to an open host handle. The id counts only while the handle is set, and
// gyro_on records that the sensor was switched on here and must be switched off again.
struct Slot {
    int id;
    HostGamepad* pad; // null = free
    int gyro_on;
};
Slot s_open[8];

Slot* slot_of(int id) {
    for (Slot& s : s_open)
        if (s.pad != nullptr && s.id == id) return &s;
    return nullptr;
}

void close_slot(Slot& s) {
    if (s.pad == nullptr) return;
    if (s.gyro_on) host_gamepad_set_gyro(s.pad, 0);
    host_gamepad_close(s.pad);
    // Clearing the slot marks it free and prevents a second close of the same handle.
    s = Slot{};
}

bool enable_gyro(Slot& s) {
    // The host reports success as 0. After a failure the flag stays 0, so the next poll that wants
    // motion tries again.
    if (!s.gyro_on && host_gamepad_has_gyro(s.pad) && host_gamepad_set_gyro(s.pad, 1) == 0)
        s.gyro_on = 1;
    return s.gyro_on != 0;
}

} // namespace

extern "C" {

int launcher_input_poll(LauncherPadInfo* pads, int max, int want_gyro) {
    if (pads == nullptr || max <= 0) return 0;
    const int n = std::min(max, 8);
    std::memset(pads, 0, sizeof(LauncherPadInfo) * static_cast<size_t>(n));
    int filled = 0;
    const int count = host_gamepad_device_count();
    for (int i = 0; i < count && filled < n; ++i) {
        if (!host_gamepad_device_is_gamepad(i)) continue;
        // Device index and list position drift apart once a device that is no gamepad is skipped.
        LauncherPadInfo& info = pads[filled++];
        const int id = host_gamepad_device_instance(i);
        info.instance_id = static_cast<uint32_t>(id);
        const char* name = host_gamepad_device_name(i);
        lm_copy_text(info.name, sizeof info.name, name != nullptr ? name : "Gamepad");
        host_gamepad_device_guid(i, info.guid, sizeof info.guid);
        Slot* slot = slot_of(id);
        if (slot != nullptr) {
            if (!want_gyro && slot->gyro_on) {
                host_gamepad_set_gyro(slot->pad, 0);
                slot->gyro_on = 0;
            }
        } else {
            for (Slot& s : s_open) {
                if (s.pad != nullptr) continue;
                s.pad = host_gamepad_open(i);
                if (s.pad != nullptr) {
                    s.id = id;
                    slot = &s;
                }
                // Only the first free slot is tried. If opening fails, the pad stays listed
                // without a slot and the next poll tries again.
                break;
            }
        }
        if (want_gyro && slot != nullptr && enable_gyro(*slot)) {
            float data[3] = {0, 0, 0};
            // A failed read leaves has_gyro and gyro at the zeros set above.
            if (host_gamepad_read_gyro(slot->pad, data) == 0) {
                info.has_gyro = 1;
                info.gyro = data[2];
            }
        }
    }
    // Pads no longer listed are closed and their slots freed.
    for (Slot& s : s_open) {
        if (s.pad == nullptr) continue;
        // A pad left out because max was reached counts as unlisted too, so a poll with a smaller
        // max closes the remaining pads.
        bool listed = false;
        for (int k = 0; k < filled; ++k)
            if (static_cast<int>(pads[k].instance_id) == s.id) listed = true;
        if (!listed) close_slot(s);
    }
    return filled;
}

int launcher_input_gamepad_at_rest(int instance_id) {
    Slot* s = slot_of(instance_id);
    // A pad without a slot counts as at rest, so waiting for release does not hang on one that was
    // unplugged.
    if (s == nullptr) return 1;
    if (launcher_input_gamepad_button_mask(instance_id) != 0) return 0;
    for (int axis = 0; axis < kHostPadAxisCount && axis < 6; ++axis) {
        const int v = host_gamepad_axis(s->pad, axis);
        // Stick drift up to 7999 either way is still rest; 8000 is movement.
        if (v < -7999 || v > 7999) return 0;
    }
    return 1;
}

uint32_t launcher_input_gamepad_button_mask(int instance_id) {
    Slot* s = slot_of(instance_id);
    if (s == nullptr) return 0;
    uint32_t mask = 0;
    // The cap of 26 keeps the shift inside the 32-bit mask.
    for (int b = 0; b < kHostPadButtonCount && b < 26; ++b)
        if (host_gamepad_button(s->pad, b)) mask |= 1u << b;
    return mask;
}

void launcher_input_shutdown(void) {
    for (Slot& s : s_open)
        close_slot(s);
}

} // extern "C"
