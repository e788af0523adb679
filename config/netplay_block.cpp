// [netplay]: the exact disc dump a session requires and the split-screen layout.
#include "config/game_config_tables.h"
#include "config/toml_read.h"

#include <fmt/format.h>

#include <stdexcept>

namespace CorvaneV4 {

// Copies the keys that are present into the record; an absent table or key leaves the matching
// field as it was. The layout must be read before the aspect, whose check depends on it.
void read_netplay_block(const GameConfigSource& source, GameConfig& config) {
    const toml::value* netplay = find_member(source.document, "netplay");
    if (!netplay) return;
    if (const toml::value* v = find_member(*netplay, "require_cue"))
        config.require_cue = read_bool(*v);
    if (const toml::value* v = find_member(*netplay, "required_tracks"))
        config.required_tracks = static_cast<int32_t>(read_integer(*v));
    if (const toml::value* v = find_member(*netplay, "required_leadout_lba")) {
        config.required_leadout_lba = static_cast<uint32_t>(read_integer(*v));
        // The separate flag lets a given value of 0 be told from no value at all.
        config.has_required_leadout_lba = true;
    }
    if (const toml::value* v = find_member(*netplay, "required_disc_fp"))
        config.required_disc_fp = to_lower_ascii(read_string(*v));

    if (const toml::value* v = find_member(*netplay, "local_viewport")) {
        config.local_viewport = to_lower_ascii(read_string(*v));
        // Compared after lower-casing, so "Vertical_Split" is accepted, and a refused value is
        // quoted in lower case. An empty string passes and means no layout was chosen.
        if (!config.local_viewport.empty() && config.local_viewport != "vertical_split")
            throw std::runtime_error(
                fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'",
                            config.local_viewport));
    }
    if (const toml::value* v = find_member(*netplay, "local_viewport_aspect")) {
        config.local_viewport_aspect = to_lower_ascii(read_string(*v));
        const std::string& aspect = config.local_viewport_aspect;
        // An empty aspect skips both checks, so it is allowed without a layout.
        if (!aspect.empty()) {
            if (aspect != "16:9" && aspect != "21:9" && aspect != "adaptive")
                throw std::runtime_error(
                    fmt::format("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or "
                                "\"adaptive\", got '{}'",
                                aspect));
            // An aspect of "16:9" with no layout stops the load here, while "4:3" already fails
            // the check above, whether or not a layout is set.
            if (config.local_viewport.empty())
                throw std::runtime_error("[netplay] local_viewport_aspect requires local_viewport");
        }
    }
}

} // namespace CorvaneV4
