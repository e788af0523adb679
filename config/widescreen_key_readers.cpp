/*
 * Fetches single keys from the widescreen tables and turns hex strings or TOML integers into
 * 32-bit values. Optional keys are looked up with find_member and give a fallback, 0 or an
 * unchanged list, while the cone triple uses toml::find and throws when its key is missing.
 * Nothing is kept between calls.
 */
#include "config/widescreen_key_readers.h"

#include "config/parse_hex.h"
#include "config/toml_read.h"

#include <fmt/format.h>

#include <stdexcept>

namespace CorvaneV4 {

void read_cull_list(const toml::value& cull, const std::string& key, std::vector<uint32_t>& list) {
    if (const toml::value* v = find_member(cull, key))
        append_hex_list(*v, fmt::format("widescreen.cull.{}", key), list);
}

void read_cone_triple(const toml::value& cone, const std::string& file, const std::string& key,
                      std::array<uint32_t, 3>& out) {
    const toml::array& values = toml::find(cone, key).as_array();
    // Checked before the loop, so a wrong count leaves `out` untouched.
    if (values.size() != 3)
        throw std::runtime_error(fmt::format(
            "{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", file, key));
    const std::string label = fmt::format("widescreen.cull.aspect_cone.{}", key);
    for (size_t i = 0; i < 3; ++i)
        out[i] = parse_hex(read_string(values[i]), label);
}

uint32_t read_site_register(const toml::value& site, const std::string& file,
                            const std::string& key, uint32_t fallback) {
    const toml::value* v = find_member(site, key);
    if (!v) return fallback;
    const int64_t reg = read_integer(*v);
    // The cast turns -1 into a huge number, so one comparison refuses both ends. The fallback
    // above is returned without this check.
    if (static_cast<uint64_t>(reg) > 31)
        throw std::runtime_error(fmt::format(
            "{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", file, key));
    return static_cast<uint32_t>(reg);
}

uint32_t read_bg2d_hex(const toml::value& bg2d, const std::string& key) {
    const toml::value* v = find_member(bg2d, key);
    return v ? parse_hex(read_string(*v), fmt::format("widescreen.bg2d.{}", key)) : 0;
}

uint32_t read_bg2d_positive(const toml::value& bg2d, const std::string& key, uint32_t fallback) {
    const toml::value* v = find_member(bg2d, key);
    if (!v) return fallback;
    const int64_t value = read_integer(*v);
    // Compared in 64 bits before narrowing: 0x100000000 is refused instead of becoming 0.
    if (value < 1 || value > 0xFFFFFFFFll)
        throw std::runtime_error(
            fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
    return static_cast<uint32_t>(value);
}

} // namespace CorvaneV4
