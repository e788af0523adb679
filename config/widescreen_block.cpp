// [widescreen]: how one game is widened — its HUD sprite functions, the guest word that gates
// the widened view, the native-wide presentation switches and the signed screen-x bounds. The
// sub-tables follow in their own readers.
#include "config/game_config_tables.h"
#include "config/parse_hex.h"
#include "config/toml_read.h"
#include "config/widescreen_tables.h"

#include <fmt/format.h>

#include <set>
#include <stdexcept>

namespace CorvaneV4 {
namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;

void read_flag(const toml::value& table, const char* key, bool& member) {
    if (const toml::value* v = find_member(table, key)) member = read_bool(*v);
}

uint32_t read_hex(const toml::value& value, const char* label) {
    return parse_hex(read_string(value), label);
}

void read_gameplay_gate(const GameConfigSource& source, const toml::value& ws, GameConfig& config) {
    const toml::value* addr = find_member(ws, "gameplay_state_addr");
    const toml::value* values = find_member(ws, "gameplay_state_values");
    if (!addr && !values) return;
    if (!addr || !values)
        throw std::runtime_error(fmt::format("{}: [widescreen] gameplay_state_addr and "
                                             "gameplay_state_values must be set together",
                                             source.file));
    config.gameplay_state_addr = read_hex(*addr, "widescreen.gameplay_state_addr");
    append_hex_list(*values, "widescreen.gameplay_state_values", config.gameplay_state_values);
    if (config.gameplay_state_values.empty())
        throw std::runtime_error(
            fmt::format("{}: [widescreen] gameplay_state_values must not be empty", source.file));
}

void read_hud_packet_range(const GameConfigSource& source, const toml::value& ws,
                           GameConfig& config) {
    const toml::value* lo = find_member(ws, "nw_left_hud_packet_lo");
    const toml::value* hi = find_member(ws, "nw_left_hud_packet_hi");
    if (!lo && !hi) return;
    if (!lo || !hi)
        throw std::runtime_error(fmt::format("{}: [widescreen] nw_left_hud_packet_lo and "
                                             "nw_left_hud_packet_hi must be set together",
                                             source.file));
    config.native_wide_left_hud_packet_lo = read_hex(*lo, "widescreen.nw_left_hud_packet_lo");
    config.native_wide_left_hud_packet_hi = read_hex(*hi, "widescreen.nw_left_hud_packet_hi");
    if (config.native_wide_left_hud_packet_lo >= config.native_wide_left_hud_packet_hi)
        throw std::runtime_error(fmt::format(
            "{}: [widescreen] nw_left_hud_packet range is empty or reversed", source.file));
}

void read_signed_x_bounds(const GameConfigSource& source, const toml::value& ws,
                          GameConfig& config) {
    const toml::value* list = find_member(ws, "signed_x_bound");
    if (!list) return;
    std::set<uint32_t> seen; // physical addresses
    for (const toml::value& entry : list->as_array()) {
        WidescreenSignedBoundSite site;
        site.address = read_hex(toml::find(entry, "address"), "widescreen.signed_x_bound.address");
        site.expected =
            read_hex(toml::find(entry, "expected"), "widescreen.signed_x_bound.expected");
        if (mips_op(site.expected) != MIPS_OP_LUI)
            throw std::runtime_error(
                fmt::format("{}: [[widescreen.signed_x_bound]] expected must be LUI", source.file));
        if (!seen.insert(site.address & kPhysicalMask).second)
            throw std::runtime_error(
                fmt::format("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}",
                            source.file, site.address));
        config.signed_x_bound_sites.push_back(site);
    }
}

} // namespace

void read_widescreen_block(const GameConfigSource& source, GameConfig& config) {
    const toml::value* ws = find_member(source.document, "widescreen");
    if (!ws) return;

    if (const toml::value* v = find_member(*ws, "sprite_tag_funcs"))
        append_hex_list(*v, "widescreen.sprite_tag_funcs", config.sprite_tag_funcs);
    if (const toml::value* v = find_member(*ws, "sprite_anchor_addr"))
        config.sprite_anchor_addr = read_hex(*v, "widescreen.sprite_anchor_addr");
    if (!config.sprite_tag_funcs.empty() && config.sprite_anchor_addr == 0)
        throw std::runtime_error(fmt::format(
            "{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr", source.file));
    read_flag(*ws, "hud_sprt_squash", config.hud_sprt_squash);
    read_flag(*ws, "auto_ui_squash", config.auto_ui_squash);
    read_flag(*ws, "full_2d", config.full_2d);
    read_flag(*ws, "gte_game_mode", config.gte_game_mode);
    read_flag(*ws, "precise_nclip", config.precise_nclip);
    read_gameplay_gate(source, *ws, config);
    read_flag(*ws, "native_wide", config.native_wide);
    read_flag(*ws, "nw_hud_corners", config.native_wide_hud_corners);
    read_hud_packet_range(source, *ws, config);
    read_flag(*ws, "nw_backdrop", config.native_wide_backdrop);
    read_flag(*ws, "clear_reveal", config.clear_reveal);
    read_flag(*ws, "nw_flat_backdrop", config.native_wide_flat_backdrop);
    read_flag(*ws, "nw_phase_backdrop", config.native_wide_phase_backdrop);
    read_flag(*ws, "nw_textured_edges", config.native_wide_textured_edges);
    if (const toml::value* v = find_member(*ws, "nw_textured_edge_scale")) {
        const int64_t scale = read_integer(*v);
        if (scale != 0 && (scale < 100 || scale > 400))
            throw std::runtime_error(fmt::format(
                "{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]", source.file));
        config.native_wide_textured_edge_scale = static_cast<int32_t>(scale);
    }
    read_flag(*ws, "nw_full_mirror", config.native_wide_full_mirror);
    read_signed_x_bounds(source, *ws, config);
    read_flag(*ws, "offer", config.offer);
    read_flag(*ws, "offer_ultrawide", config.offer_ultrawide);
    read_flag(*ws, "adaptive_view", config.adaptive_view);

    read_widescreen_cull(source, *ws, config);
    read_widescreen_layers(*ws, config);
}

} // namespace CorvaneV4
