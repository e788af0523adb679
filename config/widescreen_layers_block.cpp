// [widescreen.bg2d], [widescreen.backdrop], [widescreen.dome]: the game's 2D background layers,
// its backdrop sprites and its dome projection.
#include "config/parse_hex.h"
#include "config/toml_read.h"
#include "config/widescreen_key_readers.h"
#include "config/widescreen_tables.h"

#include <fmt/format.h>

#include <stdexcept>

namespace CorvaneV4 {
namespace {

void read_list(const toml::value& table, const char* key, const char* label,
               std::vector<uint32_t>& list) {
    if (const toml::value* v = find_member(table, key)) append_hex_list(*v, label, list);
}

// An address with a default of its own: absent keeps it.
void read_bg2d_address(const toml::value& bg2d, const char* key, uint32_t& member) {
    // Presence is tested first because read_bg2d_hex returns 0 for an absent key, which would wipe
    // the default.
    if (find_member(bg2d, key)) member = read_bg2d_hex(bg2d, key);
}

} // namespace

// The three sub-tables are independent of each other, and a missing one leaves its members of
// config as they were.
void read_widescreen_layers(const toml::value& widescreen, GameConfig& config) {
    if (const toml::value* bg2d = find_member(widescreen, "bg2d")) {
        // These sites have no default to keep: once the bg2d table exists, an absent key sets the
        // member to 0.
        config.bg2d_count_site = read_bg2d_hex(*bg2d, "count_site");
        config.bg2d_startcol_site = read_bg2d_hex(*bg2d, "startcol_site");
        config.bg2d_startx_site = read_bg2d_hex(*bg2d, "startx_site");
        config.bg2d_stream_left_site = read_bg2d_hex(*bg2d, "stream_left_site");
        config.bg2d_stream_right_site = read_bg2d_hex(*bg2d, "stream_right_site");
        config.bg2d_bufbase_site = read_bg2d_hex(*bg2d, "bufbase_site");
        config.bg2d_cap_site = read_bg2d_hex(*bg2d, "cap_site");
        read_bg2d_address(*bg2d, "layer_base", config.bg2d_layer_base);
        read_bg2d_address(*bg2d, "ring_base", config.bg2d_ring_base);
        read_bg2d_address(*bg2d, "map_size_addr", config.bg2d_map_size_addr);
        read_bg2d_address(*bg2d, "layer_stride_addr", config.bg2d_layer_stride_addr);
        // The current value is passed as the fallback, so an absent key writes it back. The
        // power-of-two test below then covers the default too: 64 & 63 is 0 and passes, 48 & 47 is
        // 32 and fails. A value read from the table is at least 1, which matters because 0 would
        // slip through that test.
        config.bg2d_ring_cols = read_bg2d_positive(*bg2d, "ring_cols", config.bg2d_ring_cols);
        config.bg2d_layer_count = read_bg2d_positive(*bg2d, "layer_count", config.bg2d_layer_count);
        config.bg2d_layer_struct_stride =
            read_bg2d_positive(*bg2d, "layer_struct_stride", config.bg2d_layer_struct_stride);
        config.bg2d_packet_cap = read_bg2d_positive(*bg2d, "packet_cap", config.bg2d_packet_cap);
        // The ring is indexed by masking, so its width must be a power of two.
        if ((config.bg2d_ring_cols & (config.bg2d_ring_cols - 1)) != 0)
            throw std::runtime_error("widescreen.bg2d.ring_cols must be a power of two");
        config.bg2d_init_func = read_bg2d_hex(*bg2d, "init_func");
    }
    if (const toml::value* backdrop = find_member(widescreen, "backdrop")) {
        // Appends to the lists already in config, unlike the bg2d members, which are assigned.
        read_list(*backdrop, "x_sites", "widescreen.backdrop.x_sites", config.backdrop_x_sites);
        read_list(*backdrop, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs",
                  config.backdrop_unsquash_funcs);
    }
    if (const toml::value* dome = find_member(widescreen, "dome"))
        read_list(*dome, "call_sites", "widescreen.dome.call_sites", config.dome_call_sites);
}

} // namespace CorvaneV4
