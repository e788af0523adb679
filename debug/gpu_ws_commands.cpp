// The GPU, geometry-correction and widescreen commands: reports of the display and drawing
// state and of the corrections, and the switches of the widescreen layer, which the GPU, GTE and
// widescreen code read at their next use.
#include "debug/machine_commands.h"

#include "core/host_services.h"
#include "core/kernel_bless.h"
#include "debug/command_keys.h"
#include "debug/debug_server_reply.h"
#include "trace/diagnostics_files.h"
#include "debug/json_request.h"
#include "debug/reply_text.h"
#include "gpu/gpu.h"
#include "gpu/gpu_captures.h"
#include "core/cpu/gte/gte_side_controls.h"
#include "gpu/pgxp.h"
#include "gpu/widescreen.h"
#include "gpu/widescreen_backdrop.h"
#include "gpu/widescreen_bg2d.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_cone.h"
#include "gpu/widescreen_debug.h"
#include "render/gl_present.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The value the two commands below take for "no value given".
constexpr long kMissing = -123456789;
// Written as a subtraction because 2147483648 does not fit a 32-bit long, and the minus sign would
// only be applied after the literal was formed.
constexpr long kIntMin = -2147483647L - 1;
constexpr long kIntMax = 2147483647L;

// Reads one integer key, or the fallback when the line has none. The bounds are those of int
// because the handlers narrow the result to int or int32_t before storing or printing it. Each
// handler picks a fallback outside the values it accepts, which is how it tells an absent key from
// a given one.
long int_key(const char* line, const char* key, long fallback) {
    return debug_key_long(line, key, fallback, kIntMin, kIntMax);
}

} // namespace

// Takes one snapshot from several GPU getters and prints it as a single JSON object; no key of the
// request is read. The format and the argument list are matched by position alone, so a field
// added to one must be added at the same place in the other.
extern "C" void handle_gpu_state(int id, const char*) {
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    uint32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hres1, &hres2);
    const uint32_t gpustat = gpu_read_gpustat();
    const uint64_t gp0 = gpu_get_gp0_count();
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    // The first four entries are the drawing area's bounds and go out unsigned; the last two are
    // the drawing offset, which may be negative and so stays signed.
    int32_t area[6];
    gpu_get_draw_area(area);
    int split = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split, &left_age, &right_age);
    WidescreenDebugInfo w{};
    gpu_ws_get_debug(&w);
    // uint64_t is unsigned long on 64-bit Linux while %llu wants unsigned long long, so each
    // 64-bit counter goes through this cast to match its format in the variadic call.
    const auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,"
        "\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%u,%u],\"v_display\":[%u,%u],"
        "\"hres1\":%u,\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,\"gp0_nop\":%llu,"
        "\"gp0_fill\":%llu,\"gp0_draw\":%llu,\"gp0_env\":%llu,\"gp0_copy\":%llu,"
        "\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],\"vertical_split\":{\"active\":%d,"
        "\"left_age\":%d,\"right_age\":%d},\"ws\":{\"configured\":%d,\"active\":%d,"
        "\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,\"activation_margin\":%d,"
        "\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"cur_frame\":%llu,"
        "\"last_tag_frame\":%u,\"last_3d_frame\":%u,\"gte_verts\":%u,\"last_world3d_frame\":%u,"
        "\"ovh_prims\":%u,\"last_ovh_frame\":%u,\"auto_ui\":{\"configured\":%d,\"dense\":%d,"
        "\"ot_rank\":%u,\"candidates\":%llu,\"transforms\":%llu},\"aspect_cone\":{"
        "\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,\"visible_keep\":%llu,"
        "\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,"
        "\"queue_reject\":%llu,\"queue_highwater\":[%u,%u,%u]},\"terrain_angle\":{"
        "\"calls\":%llu,\"identity_43\":%llu,\"max_vanilla\":%u,\"max_widened\":%u}}}",
        id, d.x, d.y, d.width, d.height, d.depth24 ? 24 : 15, d.depth24, d.disabled, x1, x2, y1, y2,
        hres1, hres2, gpustat, u(gp0), u(nop), u(fill), u(draw), u(env), u(copy), uint32_t(area[0]),
        uint32_t(area[1]), uint32_t(area[2]), uint32_t(area[3]), area[4], area[5], split, left_age,
        right_age, w.configured, w.active, w.game_mode, w.present_native_43, w.x_margin,
        w.activation_margin, w.xnum, w.xden, w.mode, w.native_wide_extra, u(w.cur_frame),
        w.last_tag_frame, w.last_3d_frame, w.gte_verts, w.last_world3d_frame, w.ovh_prims,
        w.last_ovh_frame, w.auto_ui_configured, w.auto_ui_dense, uint32_t(w.ot_rank),
        u(w.candidates), u(w.transforms), u(w.cone[0]), u(w.cone[1]), u(w.cone[2]), u(w.cone[3]),
        u(w.cone[4]), u(w.cone[5]), u(w.cone[6]), u(w.cone[7]), w.queue_highwater[0],
        w.queue_highwater[1], w.queue_highwater[2], u(w.angle_calls), u(w.angle_identity),
        w.max_vanilla, w.max_widened);
}

// Reports two separate sets of counters: the GTE's own vertex lookups at the top level, and those
// of PGXP inside the nested object. Both contain a field called lookups, and the two need not
// agree. The tolerance is printed to three decimals, so 0.0004 shows as 0.000.
extern "C" void handle_geom_correction(int id, const char*) {
    uint32_t lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    PGXPStats p{};
    pgxp_get_stats(&p);
    const auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"geometry_vertex_hits\":%u,"
        "\"perspective_triangles\":%u,\"lookups\":%u,\"miss_unrecorded\":%u,"
        "\"miss_ambiguous\":%u,\"pgxp\":{\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,"
        "\"lookups\":%llu,\"dataflow_hit\":%llu,\"fallback_hit\":%llu,\"native\":%llu,"
        "\"value_mismatch\":%llu,\"trunc_reject\":%llu,\"tolerance_reject\":%llu,"
        "\"w_valid\":%llu,\"produced\":%llu,\"swc2_stores\":%llu}}",
        id, gte_geometry_correction_enabled(), hits, gpu_texture_correction_hits(), lookups,
        unrecorded, ambiguous, int(pgxp_enabled()), int(pgxp_cpu_mode()), double(pgxp_tolerance()),
        u(p.lookups), u(p.dataflow_hit), u(p.fallback_hit), u(p.native), u(p.value_mismatch),
        u(p.trunc_reject), u(p.tolerance_reject), u(p.w_valid), u(p.produced), u(p.swc2_stores));
}

// Changes only the settings whose keys are present, then replies with the state read back, so a
// request without keys is a plain query. For the three switches a negative value counts as absent,
// and any positive value is stored as 1.
extern "C" void handle_pgxp(int id, const char* line) {
    const long geometry = int_key(line, "geometry", -1);
    if (geometry >= 0) gte_geometry_correction_set(geometry ? 1 : 0);
    // Handled after geometry on purpose: setting the texture switch also works out PGXP from the
    // geometry setting, so in the other order PGXP would be derived from the old one. With
    // geometry given and texture absent, the current texture value is set again just for that
    // effect.
    const long texture = int_key(line, "texture", -1);
    if (texture >= 0)
        gpu_texture_correction_set(texture ? 1 : 0);
    else if (geometry >= 0) // the texture switch derives PGXP from the new geometry setting
        gpu_texture_correction_set(gpu_texture_correction_enabled());
    const long cpu_mode = int_key(line, "cpu_mode", -1);
    if (cpu_mode >= 0) pgxp_set_cpu_mode(cpu_mode ? 1 : 0);
    // Parsed by hand because the value is a fraction and int_key yields whole numbers. Skipping
    // spaces, quotes and colons lets both "tolerance":0.5 and "tolerance":"0.5" reach strtof at
    // the 0.
    if (const char* at = std::strstr(line, "\"tolerance\"")) {
        at += std::strlen("\"tolerance\"");
        while (*at == ' ' || *at == '"' || *at == ':')
            ++at;
        // Anything that does not begin like a number, such as null or true, leaves the tolerance
        // as it was instead of being turned into 0 by strtof.
        if ((*at >= '0' && *at <= '9') || *at == '-' || *at == '.')
            pgxp_set_tolerance(std::strtof(at, nullptr));
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"cpu_mode\":%d,"
                          "\"tolerance\":%.3f,\"suppress\":%u,\"active\":%d}",
                          id, int(pgxp_enabled()), int(pgxp_cpu_mode()), double(pgxp_tolerance()),
                          unsigned(pgxp_test_suppress_depth()), pgxp_test_active());
}

// Reports the counters of a single aspect-cone site, chosen by its address in hex. When the key
// cannot be read the handler returns without a reply of its own, since the helper was given the
// id.
extern "C" void handle_ws_aspect_cone_site(int id, const char* line) {
    uint32_t address = 0;
    if (!debug_key_hex_required(id, line, "address", &address)) return;
    uint32_t site[10] = {};
    if (!gpu_ws_get_aspect_cone_site_debug(address, site))
        return debug_send_error(id, "aspect-cone site not configured");
    // The address printed is the one stored in site[0], not the one in the request. site[1] is not
    // reported, so the counters start at site[2].
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%u,"
                          "\"identity_43\":%u,\"vanilla_keep\":%u,\"visible_keep\":%u,"
                          "\"guard_keep\":%u,\"hysteresis_keep\":%u,\"outside_reject\":%u,"
                          "\"queue_reject\":%u}",
                          id, site[0], site[2], site[3], site[4], site[5], site[6], site[7],
                          site[8], site[9]);
}

// Forces the widescreen margin, or clears the override with -1. The debug info is fetched after
// the change, so the margins in the reply are those the layer reports with the override in place.
extern "C" void handle_ws_margin(int id, const char* line) {
    // -1 is a real value here, so it cannot stand for a missing key. The fallback is kIntMin,
    // which the test below rejects together with any other value under -1.
    const long value = int_key(line, "value", kIntMin);
    if (value < -1) return debug_send_error(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(int(value));
    WidescreenDebugInfo w{};
    gpu_ws_get_debug(&w);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,"
                          "\"activation_margin\":%d,\"active\":%d}",
                          id, int(value), w.x_margin, w.activation_margin, w.active);
}

// The key is required, so this command has no query form. The setter receives the number as given,
// while the reply reduces it to 0 or 1: tag_rects 5 is passed on as 5 and reported as 1.
extern "C" void handle_ws_hud_mode(int id, const char* line) {
    const long value = int_key(line, "tag_rects", -1);
    if (value < 0) return debug_send_error(id, "missing tag_rects (0|1)");
    gpu_ws_set_nw_hud_tag_rects(int(value));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, value ? 1 : 0);
}

// Copies the kernel-bless counters into a zeroed struct and prints them; nothing is changed or
// reset here.
extern "C" void handle_kernel_bless(int id, const char*) {
    KernelBlessStats s{};
    psx_kernel_bless_stats(&s);
    const auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,"
                          "\"mismatch\":%llu,\"native_hits\":%llu,\"verifies\":%llu,"
                          "\"invalidations\":%llu}",
                          id, u(s.entries), u(s.clean), u(s.mismatch), u(s.native_hits),
                          u(s.verifies), u(s.invalidations));
}

// Sets the display aspect the GTE squashes for. Both parts must be present and positive, otherwise
// nothing is set, so the GTE is never handed a zero denominator from here. The reply repeats the
// request's numbers rather than reading them back.
extern "C" void handle_ws_aspect(int id, const char* line) {
    const long num = int_key(line, "num", -1);
    const long den = int_key(line, "den", -1);
    if (num <= 0 || den <= 0) return debug_send_error(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(int(num), int(den));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, int(num), int(den));
}

// The switch goes through the host's mods service and not straight to the GPU layer. Without the
// key nothing is written, and the reply shows the service's setting next to the mode and extra
// width the GPU layer reports.
extern "C" void handle_ws_nw(int id, const char* line) {
    const long on = int_key(line, "on", -1);
    if (on >= 0) psx_host_services().mods.set_native_wide(int(on));
    WidescreenDebugInfo w{};
    gpu_ws_get_debug(&w);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,"
                          "\"nw_extra\":%d}",
                          id, psx_host_services().mods.native_wide(), w.mode, w.native_wide_extra);
}

// Builds the reply in a heap buffer of 64 KiB: this handler writes the opening brace and the id,
// the backdrop code adds its members after them, and the closing brace comes last.
extern "C" void handle_ws_backdrop_ring(int id, const char*) {
    constexpr size_t kArea = 65536;
    char* text = static_cast<char*>(std::malloc(kArea));
    if (!text) return debug_send_error(id, "alloc failed");
    // The prefix is at most 28 characters, even with an 11-character id, so the remaining size
    // computed below cannot wrap around.
    const int head = std::snprintf(text, kArea, "{\"id\":%d,\"ok\":true,", id);
    // Four bytes are held back from the writer so that the closing brace and the terminator still
    // fit when the ring text fills its whole share.
    psx_ws_backdrop_ring_json(text + head, kArea - size_t(head) - 4);
    std::strcat(text, "}");
    debug_server_send_line(text);
    std::free(text);
}

// Negative, zero and positive margins are three different modes: -1 gives whole-row, 0 off and 8
// widen-cols. The margin is read back after the write, so a request without m reports the current
// mode.
extern "C" void handle_ws_backdrop_margin(int id, const char* line) {
    // Negative margins have a meaning, so -1 cannot mark an absent key as it does in other
    // handlers. The cost is that a margin of exactly -123456789 cannot be set.
    const long m = int_key(line, "m", kMissing);
    if (m != kMissing) ws_backdrop()->margin = int32_t(m);
    const int margin = ws_backdrop()->margin;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, margin,
                          margin < 0    ? "whole-row"
                          : margin == 0 ? "off"
                                        : "widen-cols");
}

// Four independent settings, each written only when its key is present and not negative: pct 120
// alone changes the percentage and leaves the other three. The values under dbg are working
// figures of the stretch and backdrop code, read as they stand when the command runs.
extern "C" void handle_ws_backdrop_stretch(int id, const char* line) {
    const long on = int_key(line, "on", -1), pct = int_key(line, "pct", -1);
    const long thresh = int_key(line, "thresh", -1), mode = int_key(line, "mode", -1);
    if (on >= 0) ws_layer()->bd_stretch_on = int32_t(on);
    if (pct >= 0) ws_layer()->bd_stretch_pct = int32_t(pct);
    if (thresh >= 0) ws_layer()->bd_phase_thresh = int32_t(thresh);
    if (mode >= 0) ws_layer()->bd_phase_mode = int32_t(mode);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{"
        "\"applied\":%d,\"prims\":%d,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,"
        "\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
        id, ws_layer()->bd_stretch_on, ws_layer()->bd_stretch_pct, ws_layer()->bd_phase_thresh,
        ws_layer()->bd_phase_mode, g_bdg_applied, g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w,
        g_bdg_off, ws_backdrop()->table_lo, ws_backdrop()->table_hi,
        ws_backdrop_debug_gate()->src_lo, ws_backdrop_debug_gate()->src_hi);
}

// Steers the backdrop stretch through its debug gate, which holds a mode, an address range and a
// CLUT value to match. Keys that are absent keep their earlier values, so a range can be set in
// one request and the mode in another.
extern "C" void handle_ws_dbg_stretch(int id, const char* line) {
    const long mode = int_key(line, "mode", -1), pct = int_key(line, "pct", -1);
    // Giving any mode, 0 included, also switches the stretch on and sets the phase mode to 1.
    // Those two settings are shared with the stretch command above and stay changed afterwards.
    if (mode >= 0) {
        ws_backdrop_debug_gate()->mode = int32_t(mode);
        ws_layer()->bd_stretch_on = 1;
        ws_layer()->bd_phase_mode = 1;
    }
    if (pct >= 0) ws_layer()->bd_stretch_pct = int32_t(pct);
    char text[40];
    // The mask drops the top three bits, which select the MIPS segment, so 0x80123456 and
    // 0xA0123456 are both stored as 0x00123456. Base 16 accepts the text with or without 0x, and
    // text that is not hex becomes 0.
    if (json_get_str(line, "lo", text, sizeof text))
        ws_backdrop_debug_gate()->lo = uint32_t(std::strtoul(text, nullptr, 16)) & 0x1FFFFFFF;
    if (json_get_str(line, "hi", text, sizeof text))
        ws_backdrop_debug_gate()->hi = uint32_t(std::strtoul(text, nullptr, 16)) & 0x1FFFFFFF;
    if (json_get_str(line, "clut", text, sizeof text))
        ws_backdrop_debug_gate()->clut = uint16_t(std::strtoul(text, nullptr, 16));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,"
                          "\"lo\":\"%08x\",\"hi\":\"%08x\",\"clut\":\"%04x\",\"matched\":%d,"
                          "\"matched_tagged\":%d,\"applied\":%d}",
                          id, ws_backdrop_debug_gate()->mode, ws_layer()->bd_stretch_on,
                          ws_layer()->bd_stretch_pct, ws_backdrop_debug_gate()->lo,
                          ws_backdrop_debug_gate()->hi, unsigned(ws_backdrop_debug_gate()->clut),
                          int(ws_backdrop_debug_gate()->match_n),
                          int(ws_backdrop_debug_gate()->match_tagged), g_bdg_applied);
}

// Sets the far threshold when t is given and then reports it with the depth statistics. The
// special fallback lets 0 and negative thresholds through to the setter.
extern "C" void handle_ws_far_threshold(int id, const char* line) {
    const long t = int_key(line, "t", kMissing);
    if (t != kMissing) gte_ws_set_far_threshold(int(t));
    int sz_min = 0, sz_max = 0, sz_n = 0, sz_far = 0;
    gte_ws_get_sz_stats(&sz_min, &sz_max, &sz_n, &sz_far);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,"
                          "\"sz_n\":%u,\"sz_far\":%u}",
                          id, gte_ws_get_far_threshold(), sz_min, sz_max, unsigned(sz_n),
                          unsigned(sz_far));
}

// Unlike its neighbours this command always writes: absent keys take the defaults, so a bare
// request turns the expansion on at 16 to 9. Turning it off needs an explicit on of 0.
extern "C" void handle_ws_dome(int id, const char* line) {
    const long on = int_key(line, "on", 1), num = int_key(line, "num", 16);
    const long den = int_key(line, "den", 9);
    gte_ws_set_dome_expand(int(on), int(num), int(den));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on ? 1 : 0,
                          int(num), int(den));
}

// Switches the dome probe when asked, then lists what it has gathered, one entry per return
// address with its sample count and depth, busiest first.
extern "C" void handle_ws_dome_probe(int id, const char* line) {
    const long on = int_key(line, "on", -1), thr = int_key(line, "thr", -1);
    // thr is used only beside on, and goes through as -1 when it is absent. Without on the probe
    // keeps its settings and the call merely reads.
    if (on >= 0) gte_dome_probe(int(on), int(thr));
    enum { kSlots = 48 };
    uint32_t ra[kSlots], n[kSlots], depth[kSlots];
    int used = gte_dome_probe_dump(ra, n, depth, kSlots);
    // The count is forced into 0..kSlots before use, since the sort and the listing below index
    // the three arrays with it.
    if (used < 0) used = 0;
    if (used > kSlots) used = kSlots;
    // Most samples first; equal counts keep their order.
    for (int i = 1; i < used; ++i)
        for (int j = i; j > 0 && n[j] > n[j - 1]; --j) {
            // The three arrays are columns of one table, so every swap must move all of them or a
            // count would end up beside another function's address.
            std::swap(ra[j], ra[j - 1]);
            std::swap(n[j], n[j - 1]);
            std::swap(depth[j], depth[j - 1]);
        }
    ReplyText text(4096);
    if (!text.ok()) return debug_send_error(id, "alloc failed");
    text.add("{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, used);
    // An entry is at most 56 characters, so one started at size 4015 still leaves room for the
    // closing brackets within 4096. With 48 slots the entries need at most 2688 characters and the
    // limit is not reached; it starts to matter if kSlots grows.
    for (int i = 0; i < used && text.size() < 4016; ++i)
        text.add("%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", i ? "," : "", ra[i], n[i],
                 int(depth[i]));
    text.add("]}");
    debug_server_send_line(text.c_str());
}

// Two commands in one. An action of on or off switches the census and answers at once; any other
// action, or none, falls through to the dump, which needs both start and end and writes a CSV
// file.
extern "C" void handle_ws_census(int id, const char* line) {
    char action[16];
    if (json_get_str(line, "action", action, sizeof action)) {
        const bool on = std::strcmp(action, "on") == 0;
        if (on || std::strcmp(action, "off") == 0) {
            gpu_ws_census_set(on ? 1 : 0);
            debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on ? 1 : 0,
                                  static_cast<unsigned long long>(gpu_ws_census_seq()));
            return;
        }
    }
    const long start = int_key(line, "start", -1), end = int_key(line, "end", -1);
    if (start < 0 || end < 0) return debug_send_error(id, "missing start/end (or action on|off)");
    char name[256];
    if (!json_get_str(line, "out", name, sizeof name)) std::strcpy(name, "psx_census.csv");
    char path[4096];
    // Resolves the name to a path for the diagnostics file and refuses it when that fails, before
    // anything is opened. The reply later carries the short name, not this full path.
    if (!debug_diagnostics_file_path(name, path, sizeof path))
        return debug_send_error(id, "census dump: out must be a plain file name");
    const int rows = gpu_ws_census_dump(uint32_t(start), uint32_t(end), path);
    if (rows < 0) return debug_send_error(id, "census dump: cannot open file");
    char escaped[1600];
    debug_json_escape(name, escaped, sizeof escaped);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id,
                          rows, escaped, static_cast<unsigned long long>(gpu_ws_census_seq()));
}

// Optionally sets the switch, optionally runs the validation, and always reports. The switch comes
// first, so one request can change it and validate with the new setting.
extern "C" void handle_kel7_freshfix(int id, const char* line) {
    const long on = int_key(line, "on", -1);
    if (on >= 0) gpu_ws_kel7_set_freshfix(int(on));
    // The starting values mark a validation that did not run: validate_bad stays -1, whereas a run
    // without mismatches gives 0.
    int total = 0, bad = -1;
    if (int_key(line, "validate", 0) > 0) {
        uint32_t mismatches = 0;
        total = int(gpu_ws_kel7_validate(&mismatches));
        bad = int(mismatches);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%ld,"
                          "\"validate_total\":%d,\"validate_bad\":%d}",
                          id, gpu_ws_kel7_freshfix_get(), long(gpu_ws_kel7_refill_cols()), total,
                          bad);
}
