// The N64 binding store: two slots of every input for the keyboard and for the pad, in
// input.cfg lines "<dev>.<input>.<slot>=<field>", rewritten whole on every change.
#include "input/controller_map.h"
#include "setup/launcher_binds_internal.h"
#include "setup/launcher_console_binds.h"
#include "platform/atomic_file.h"
#include "platform/host_keys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// kKinds must stay one past the last Kind, since the parser, the writer and the setter use it as a
// bound. kFieldNames is indexed by Kind and has to keep the same order.
constexpr int kDevices = 2, kInputs = 18, kSlots = 2, kKinds = 8;
// The position is the input number callers pass and the row in both default tables, so START is 3.
// The spelling is file format too: read_file compares it case-sensitively.
constexpr const char* kInputNames[kInputs] = {
    "A",         "B",          "Z",        "START",      "DPAD_UP",    "DPAD_DOWN",
    "DPAD_LEFT", "DPAD_RIGHT", "L",        "R",          "C_UP",       "C_DOWN",
    "C_LEFT",    "C_RIGHT",    "STICK_UP", "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
constexpr const char* kDeviceNames[kDevices] = {"kb", "pad"};
constexpr const char* kFieldNames[kKinds] = {"none",  "key",    "button",   "axis+",
                                             "axis-", "joybtn", "joyaxis+", "joyaxis-"};
enum Kind { kNone, kKey, kButton, kAxisPos, kAxisNeg, kJoyButton, kJoyAxisPos, kJoyAxisNeg };

struct Slot {
    int kind, value;
};
// Per input: slot 0, slot 1.
constexpr Slot kN64DefaultsKb[kInputs][kSlots] = {
    {{kKey, 27}, {kNone, -1}}, {{kKey, 29}, {kNone, -1}}, {{kKey, 225}, {kKey, 44}},
    {{kKey, 40}, {kKey, 88}},  {{kKey, 82}, {kNone, -1}}, {{kKey, 81}, {kNone, -1}},
    {{kKey, 80}, {kNone, -1}}, {{kKey, 79}, {kNone, -1}}, {{kKey, 20}, {kNone, -1}},
    {{kKey, 8}, {kNone, -1}},  {{kKey, 12}, {kNone, -1}}, {{kKey, 14}, {kNone, -1}},
    {{kKey, 13}, {kNone, -1}}, {{kKey, 15}, {kNone, -1}}, {{kKey, 26}, {kNone, -1}},
    {{kKey, 22}, {kNone, -1}}, {{kKey, 4}, {kNone, -1}},  {{kKey, 7}, {kNone, -1}}};
// One stick axis serves two inputs by direction: STICK_UP is axis 1 negative, STICK_DOWN axis 1
// positive. Z fills both slots, with the axes labelled LT and RT.
constexpr Slot kN64DefaultsPad[kInputs][kSlots] = {
    {{kButton, 0}, {kNone, -1}},  {{kButton, 1}, {kNone, -1}},  {{kAxisPos, 4}, {kAxisPos, 5}},
    {{kButton, 6}, {kNone, -1}},  {{kButton, 11}, {kNone, -1}}, {{kButton, 12}, {kNone, -1}},
    {{kButton, 13}, {kNone, -1}}, {{kButton, 14}, {kNone, -1}}, {{kButton, 9}, {kNone, -1}},
    {{kButton, 10}, {kNone, -1}}, {{kAxisNeg, 3}, {kNone, -1}}, {{kAxisPos, 3}, {kNone, -1}},
    {{kAxisNeg, 2}, {kNone, -1}}, {{kAxisPos, 2}, {kNone, -1}}, {{kAxisNeg, 1}, {kNone, -1}},
    {{kAxisPos, 1}, {kNone, -1}}, {{kAxisNeg, 0}, {kNone, -1}}, {{kAxisPos, 0}, {kNone, -1}}};

// One cached copy of the file at path. It has no bindings until lmk_n64_binds_init fills it, so
// the entry points that use slots call ensure first.
struct N64Store {
    std::string path;
    bool loaded = false;
    Slot slots[kDevices][kInputs][kSlots];
    void defaults(int device) {
        std::memcpy(slots[device], device == 0 ? kN64DefaultsKb : kN64DefaultsPad,
                    sizeof slots[device]);
    }
};
N64Store s_n64;

// Turns the text after '=' into a slot: "key:27" gives {kKey, 27}. On false, out is left
// untouched.
bool parse_field(const std::string& text, Slot* out) {
    if (text == "none") {
        *out = {kNone, -1};
        return true;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string name = text.substr(0, colon), number = text.substr(colon + 1);
    char* end = nullptr;
    const long v = std::strtol(number.c_str(), &end, 10);
    // strtol stops at the first character it can't use, so "12x" fails the end test. Empty text
    // would pass that test as 0 and needs its own check. Values run from 0 to 65535.
    if (number.empty() || *end != '\0' || v < 0 || v > 0xFFFF) return false;
    // Starts past kNone, so "none:5" is refused; an empty slot is spelled plain "none".
    for (int k = kKey; k < kKinds; ++k)
        if (name == kFieldNames[k]) {
            *out = {k, int(v)};
            return true;
        }
    return false;
}

// Lays the file over slots that already hold the defaults, so an input the file doesn't mention
// keeps them. A line that can't be understood is skipped.
void read_file() {
    for (const std::string& raw : binds_read_lines(s_n64.path)) {
        const std::string text = trim_copy(raw);
        if (text.empty() || text[0] == '#') continue;
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = trim_copy(text.substr(0, eq));
        // Splits at the first and last dot: "kb.A.0" has them at 2 and 4, giving "kb", "A" and
        // "0". With a single dot both searches find the same one and the line is dropped.
        const std::size_t d1 = name.find('.'), d2 = name.rfind('.');
        if (d1 == std::string::npos || d2 == d1) continue;
        const std::string dev = name.substr(0, d1), input = name.substr(d1 + 1, d2 - d1 - 1),
                          slot = name.substr(d2 + 1);
        const int device = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
        int in = -1;
        for (int i = 0; i < kInputs; ++i)
            if (input == kInputNames[i]) in = i;
        const int s = slot == "0" ? 0 : slot == "1" ? 1 : -1;
        Slot field{};
        if (device < 0 || in < 0 || s < 0 || !parse_field(trim_copy(text.substr(eq + 1)), &field))
            continue;
        // Order matters: a slot 0 line empties slot 1, so a slot 1 line has to come after it.
        // START defaults to keys 40 and 88; a lone "kb.START.0=key:41" leaves 41 and nothing else.
        s_n64.slots[device][in][s] = field;
        // A line for the first slot replaces the input's defaults whole.
        if (s == 0) s_n64.slots[device][in][1] = {kNone, -1};
    }
}

// Builds the text from the store alone, so comments added by hand are not carried over. Slot 0
// goes out before slot 1, the order read_file depends on.
void write_file() {
    std::string t = "# Input bindings of this project, managed by the launcher's\n"
                    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
                    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
                    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    for (int d = 0; d < kDevices; ++d)
        for (int i = 0; i < kInputs; ++i)
            for (int s = 0; s < kSlots; ++s) {
                const Slot& slot = s_n64.slots[d][i][s];
                if (slot.kind <= kNone || slot.kind >= kKinds) continue;
                char line[96];
                std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDeviceNames[d],
                              kInputNames[i], s, kFieldNames[slot.kind], slot.value);
                t += line;
            }
    platform::write_file_atomic(s_n64.path, t);
}

// Loads when nothing is cached or the path changed. Otherwise memory serves, so outside edits stay
// unseen until lmk_n64_binds_init runs again.
void ensure(const char* path) {
    const std::string p = path && path[0] ? path : "input.cfg";
    if (!s_n64.loaded || s_n64.path != p) lmk_n64_binds_init(p.c_str());
}

bool in_range(int device, int input, int slot) {
    return device >= 0 && device < kDevices && input >= 0 && input < kInputs && slot >= 0 &&
           slot < kSlots;
}

} // namespace

// Reloads unconditionally. The path and the defaults have to be in place before read_file, which
// takes the path from the store and overwrites parts of the defaults.
extern "C" void lmk_n64_binds_init(const char* path) {
    s_n64.path = path && path[0] ? path : "input.cfg";
    s_n64.defaults(0);
    s_n64.defaults(1);
    s_n64.loaded = true;
    read_file();
}

// An out-of-range request reads as an empty slot, kind 0 and value -1. Either output pointer may
// be null.
extern "C" void lmk_n64_binds_get(const char* path, int device, int input, int slot, int* kind_out,
                                  int* value_out) {
    ensure(path);
    const Slot s = in_range(device, input, slot) ? s_n64.slots[device][input][slot] : Slot{0, -1};
    if (kind_out) *kind_out = s.kind;
    if (value_out) *value_out = s.value;
}

// A bad index changes nothing and writes nothing. An unknown kind or a negative value empties the
// slot instead of being refused.
extern "C" void lmk_n64_binds_set(const char* path, int device, int input, int slot, int kind,
                                  int value) {
    ensure(path);
    if (!in_range(device, input, slot)) return;
    s_n64.slots[device][input][slot] =
        kind > kNone && kind < kKinds && value >= 0 ? Slot{kind, value} : Slot{kNone, -1};
    write_file();
}

extern "C" void lmk_n64_binds_reset_device(const char* path, int device) {
    ensure(path);
    if (device < 0 || device >= kDevices) return;
    s_n64.defaults(device);
    write_file();
}

extern "C" void lmk_n64_binds_label(int kind, int value, char* out, size_t size) {
    if (!out || size == 0) return;
    static const char* const kButtons[] = {
        "A",  "B",  "X",  "Y",        "Back",       "Guide",      "Start",      "L3",
        "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    // Indexed by axis number. Axes 4 and 5 have the same name in both tables, so a trigger reads
    // alike in either direction.
    static const char* const kPos[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right",
                                       "R-Stick Down",  "LT",           "RT"};
    static const char* const kNeg[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left",
                                       "R-Stick Up",   "LT",         "RT"};
    std::string text;
    switch (kind) {
    case kKey: {
        // Scancodes outside 1 to 511 are not looked up; they, and codes without a name, show as a
        // number, such as "Key 600".
        const char* name = value > 0 && value < 512 ? host_scancode_name(value) : nullptr;
        text = name && name[0] ? name : "Key " + std::to_string(value);
        break;
    }
    case kButton:
        text = value >= 0 && value < 15 ? kButtons[value] : "Button";
        break;
    case kAxisPos:
        text = value >= 0 && value < 6 ? kPos[value] : "Axis+";
        break;
    case kAxisNeg:
        text = value >= 0 && value < 6 ? kNeg[value] : "Axis-";
        break;
    case kJoyButton:
        text = "Btn " + std::to_string(value);
        break;
    case kJoyAxisPos:
        text = "Axis " + std::to_string(value) + "+";
        break;
    case kJoyAxisNeg:
        text = "Axis " + std::to_string(value) + "-";
        break;
    default:
        text = "\xE2\x80\x94";
        break;
    }
    // Longer text is cut to size - 1 bytes and still terminated.
    std::snprintf(out, size, "%s", text.c_str());
}
