#include "config/runtime_config.h"

#include "config/toml_read.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace CorvaneV4 {
namespace {

// Whole-string base-10 conversion with strtol's rules (leading blanks, a sign).
bool to_int(const std::string& text, long& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE) return false;
    out = value;
    return true;
}

} // namespace

int32_t pad_mode_from_string(const std::string& text, int32_t fallback) {
    const std::string mode = to_lower_ascii(text);
    if (mode == "digital") return kPadModeDigital;
    if (mode == "analog") return kPadModeAnalog;
    if (mode == "hybrid")
        throw std::runtime_error(
            "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a mod-only mode, "
            "requested at runtime by a trusted game plugin via "
            "psx_mod_set_controller_mode_override(). Use \"analog\" or \"digital\" here.");
    return fallback;
}

int32_t pad_mode_from_settings_string(const std::string& text, int32_t fallback) {
    const std::string mode = to_lower_ascii(text);
    if (mode == "digital") return kPadModeDigital;
    if (mode == "analog" || mode == "hybrid") return kPadModeAnalog;
    return fallback;
}

const char* pad_mode_to_string(int32_t mode) {
    return mode == kPadModeDigital ? "digital" : "analog";
}

bool parse_aspect_ratio(const std::string& text, int32_t& width, int32_t& height) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    long w = 0, h = 0;
    if (!to_int(text.substr(0, colon), w) || !to_int(text.substr(colon + 1), h)) return false;
    if (w < 1 || w > 99 || h < 1 || h > 99) return false;
    if (3 * w < 4 * h || 9 * w > 32 * h) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

} // namespace CorvaneV4
