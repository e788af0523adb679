// [widescreen.bg2d], [widescreen.backdrop], [widescreen.dome]: the game's 2D background layers,
// its backdrop sprites and its dome projection.
#include "config/parse_hex.h"
#include "config/toml_read.h"
#include "config/widescreen_tables.h"

#include <fmt/format.h>

#include <stdexcept>

namespace CorvaneV4 {
namespace {

// read_bg2d_hex: a hex string of [widescreen.bg2d]; absent keeps `member` as it is.
void read_bg2d_hex(const toml::value& bg2d, const char* key, uint32_t& member) {
    if (const toml::value* v = find_member(bg2d, key))
        member = parse_hex(read_string(*v), fmt::format("widescreen.bg2d.{}", key));
}

// read_bg2d_positive: an integer in [1, 0xFFFFFFFF]; absent keeps the default in `member`.
void read_bg2d_positive(const toml::value& bg2d, const char* key, uint32_t& member) {
    const toml::value* v = find_member(bg2d, key);
    if (!v) return;
    const int64_t value = read_integer(*v);
    if (value < 1 || value > 0xFFFFFFFFll)
        throw std::runtime_error(
            fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
    member = static_cast<uint32_t>(value);
}

void read_list(const toml::value& table, const char* key, const char* label,
               std::vector<uint32_t>& list) {
    if (const toml::value* v = find_member(table, key)) append_hex_list(*v, label, list);
}

} // namespace

void read_widescreen_layers(const toml::value& widescreen, GameConfig& config) {
    if (const toml::value* bg2d = find_member(widescreen, "bg2d")) {
        read_bg2d_hex(*bg2d, "count_site", config.bg2d_count_site);
        read_bg2d_hex(*bg2d, "startcol_site", config.bg2d_startcol_site);
        read_bg2d_hex(*bg2d, "startx_site", config.bg2d_startx_site);
        read_bg2d_hex(*bg2d, "stream_left_site", config.bg2d_stream_left_site);
        read_bg2d_hex(*bg2d, "stream_right_site", config.bg2d_stream_right_site);
        read_bg2d_hex(*bg2d, "bufbase_site", config.bg2d_bufbase_site);
        read_bg2d_hex(*bg2d, "cap_site", config.bg2d_cap_site);
        read_bg2d_hex(*bg2d, "layer_base", config.bg2d_layer_base);
        read_bg2d_hex(*bg2d, "ring_base", config.bg2d_ring_base);
        read_bg2d_hex(*bg2d, "map_size_addr", config.bg2d_map_size_addr);
        read_bg2d_hex(*bg2d, "layer_stride_addr", config.bg2d_layer_stride_addr);
        read_bg2d_positive(*bg2d, "ring_cols", config.bg2d_ring_cols);
        read_bg2d_positive(*bg2d, "layer_count", config.bg2d_layer_count);
        read_bg2d_positive(*bg2d, "layer_struct_stride", config.bg2d_layer_struct_stride);
        read_bg2d_positive(*bg2d, "packet_cap", config.bg2d_packet_cap);
        // The ring is indexed by masking, so its width must be a power of two.
        if ((config.bg2d_ring_cols & (config.bg2d_ring_cols - 1)) != 0)
            throw std::runtime_error("widescreen.bg2d.ring_cols must be a power of two");
        read_bg2d_hex(*bg2d, "init_func", config.bg2d_init_func);
    }
    if (const toml::value* backdrop = find_member(widescreen, "backdrop")) {
        read_list(*backdrop, "x_sites", "widescreen.backdrop.x_sites", config.backdrop_x_sites);
        read_list(*backdrop, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs",
                  config.backdrop_unsquash_funcs);
    }
    if (const toml::value* dome = find_member(widescreen, "dome"))
        read_list(*dome, "call_sites", "widescreen.dome.call_sites", config.dome_call_sites);
}

} // namespace CorvaneV4
