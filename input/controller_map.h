#pragma once
// The gamepad side of the pad bindings: which host buttons and axis directions press each of the
// 24 inputs of a pad (16 buttons, 8 stick directions), a default map for every gamepad and
// per-device maps keyed by the device's GUID text.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum ControllerSourceKind : int32_t {
    kSourceButton = 1,  // gamepad button number
    kSourceAxisPos = 2, // axis number, positive direction
    kSourceAxisNeg = 3, // axis number, negative direction
};

struct ControllerSource {
    int32_t kind;
    int32_t index;
    bool operator==(const ControllerSource&) const = default;
};

struct PsxButtonMap {
    uint16_t bit;     // the active-low button bit; 0 for a stick direction
    const char* name; // "up" .. "rs_right"
    std::vector<ControllerSource> sources;
    uint16_t stick_dpad_bit; // the d-pad bit a left-stick direction also presses, else 0
};

constexpr int kPadInputCount = 24;
using ControllerMap = std::array<PsxButtonMap, kPadInputCount>;

// Index of the first stick direction (ls_up); the buttons come before it.
constexpr int kFirstStickInput = 16;

extern ControllerMap controller_map;
extern std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;

// Every input with its name and bits but no sources.
ControllerMap blank_controller_map();
// The map with every input's default sources.
ControllerMap default_controller_map();
// Input index by name ("cross"), -1 when it is none of the 24.
int controller_input_index(std::string_view name);
// The sources of a comma list of source names; names that give no source are skipped.
std::vector<ControllerSource> parse_source_list(std::string_view text);
// Replaces the sources of the input called `name`; other names change nothing.
void apply_sources_to_map(ControllerMap& map, std::string_view name, std::string_view text);
std::string trim_copy(std::string_view text);
// The default source name of input `index` as the default input.ini writes it.
const char* controller_default_source(int index);
