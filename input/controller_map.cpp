// The default gamepad map and the source-name grammar of input.ini.
#include "input/controller_map.h"
#include "input/ini_text.h"

#include "platform/host_gamepad.h"

#include <cctype>

// Bindings stay empty until load_input_config fills them.
ControllerMap controller_map = blank_controller_map();
std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;

namespace {

struct InputRow {
    const char* name;
    uint16_t bit;
    uint16_t stick_dpad_bit;
    const char* default_source;
};

constexpr InputRow kInputs[kPadInputCount] = {
    {"up", 0x0010, 0, "dpup"},         {"down", 0x0040, 0, "dpdown"},
    {"left", 0x0080, 0, "dpleft"},     {"right", 0x0020, 0, "dpright"},
    {"cross", 0x4000, 0, "a"},         {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},        {"triangle", 0x1000, 0, "y"},
    {"l1", 0x0400, 0, "leftshoulder"}, {"r1", 0x0800, 0, "rightshoulder"},
    {"l2", 0x0100, 0, "lefttrigger"},  {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},    {"r3", 0x0004, 0, "rightstick"},
    {"start", 0x0008, 0, "start"},     {"select", 0x0001, 0, "back"},
    {"ls_up", 0, 0x0010, "lefty-"},    {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},  {"ls_right", 0, 0x0020, "leftx+"},
    {"rs_up", 0, 0, "righty-"},        {"rs_down", 0, 0, "righty+"},
    {"rs_left", 0, 0, "rightx-"},      {"rs_right", 0, 0, "rightx+"},
};

struct NamedButton {
    const char* name;
    int32_t button;
};

// Button names, with the aliases players know from other pad families.
constexpr NamedButton kButtonNames[] = {
    {"a", 0},
    {"b", 1},
    {"x", 2},
    {"y", 3},
    {"back", 4},
    {"view", 4},
    {"select", 4},
    {"guide", 5},
    {"start", 6},
    {"menu", 6},
    {"leftstick", 7},
    {"rightstick", 8},
    {"leftshoulder", 9},
    {"lb", 9},
    {"l1", 9},
    {"rightshoulder", 10},
    {"rb", 10},
    {"r1", 10},
    {"dpup", 11},
    {"dpadup", 11},
    {"dpdown", 12},
    {"dpaddown", 12},
    {"dpleft", 13},
    {"dpadleft", 13},
    {"dpright", 14},
    {"dpadright", 14},
};

struct NamedAxis {
    const char* name;
    int32_t axis;
    int32_t kind; // 0: the item's sign decides (positive without one); else fixed
};

constexpr NamedAxis kTriggerNames[] = {
    {"lefttrigger", 4, 0},  {"lt", 4, 0}, {"l2", 4, 0},
    {"righttrigger", 5, 0}, {"rt", 5, 0}, {"r2", 5, 0},
};

constexpr NamedAxis kStickNames[] = {
    {"lsright", 0, kSourceAxisPos}, {"lsleft", 0, kSourceAxisNeg},  {"lsdown", 1, kSourceAxisPos},
    {"lsup", 1, kSourceAxisNeg},    {"rsright", 2, kSourceAxisPos}, {"rsleft", 2, kSourceAxisNeg},
    {"rsdown", 3, kSourceAxisPos},  {"rsup", 3, kSourceAxisNeg},
};

// Axes that need a direction sign to mean anything.
constexpr const char* kSignedAxes[] = {"leftx", "lefty", "rightx", "righty"};

bool is_word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// One item of a source list; false when it names no source.
bool parse_source(std::string item, ControllerSource& out) {
    item = ini_lower(trim_copy(item));
    char sign = 0;
    if (item.size() >= 2 && (item.back() == '+' || item.back() == '-') &&
        is_word_char(item[item.size() - 2])) {
        sign = item.back();
        item.pop_back();
    }
    if (item.empty() || item == "none" || item == "disabled") return false;
    const int32_t dir = sign == '-' ? kSourceAxisNeg : kSourceAxisPos;
    for (const NamedButton& b : kButtonNames)
        if (item == b.name) return out = {kSourceButton, b.button}, true;
    for (const NamedAxis& a : kTriggerNames)
        if (item == a.name) return out = {dir, a.axis}, true;
    for (int32_t axis = 0; axis < 4; ++axis)
        if (item == kSignedAxes[axis]) {
            if (!sign) return false;
            return out = {dir, axis}, true;
        }
    for (const NamedAxis& a : kStickNames)
        if (item == a.name) return out = {a.kind, a.axis}, true;
    const int b = host_gamepad_button_from_name(item.c_str());
    if (b >= 0) return out = {kSourceButton, int32_t(b)}, true;
    const int a = host_gamepad_axis_from_name(item.c_str());
    if (a >= 0) return out = {dir, int32_t(a)}, true;
    return false;
}

} // namespace

std::string trim_copy(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    return std::string(text.substr(b, e - b));
}

int controller_input_index(std::string_view name) {
    for (int i = 0; i < kPadInputCount; ++i)
        if (name == kInputs[i].name) return i;
    return -1;
}

std::vector<ControllerSource> parse_source_list(std::string_view text) {
    std::vector<ControllerSource> sources;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        ControllerSource s{};
        if (parse_source(std::string(text.substr(start, comma - start)), s)) sources.push_back(s);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return sources;
}

void apply_sources_to_map(ControllerMap& map, std::string_view name, std::string_view text) {
    const int i = controller_input_index(name);
    if (i >= 0) map[i].sources = parse_source_list(text);
}

ControllerMap blank_controller_map() {
    ControllerMap map;
    for (int i = 0; i < kPadInputCount; ++i)
        map[i] = PsxButtonMap{kInputs[i].bit, kInputs[i].name, {}, kInputs[i].stick_dpad_bit};
    return map;
}

ControllerMap default_controller_map() {
    ControllerMap map = blank_controller_map();
    for (int i = 0; i < kPadInputCount; ++i)
        apply_sources_to_map(map, kInputs[i].name, kInputs[i].default_source);
    return map;
}

const char* controller_default_source(int index) {
    return index >= 0 && index < kPadInputCount ? kInputs[index].default_source : "";
}
