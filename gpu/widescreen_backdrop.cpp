// Backdrop extension and the backdrop classification the renderers ask for every draw call.
#include "gpu/widescreen_backdrop.h"

#include "core/session_values.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_cull.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// Shared by the functions here and handed out through ws_backdrop(). The code here reads margin
// but never sets it, and only clears from_interp, so both get their values through that pointer.
WsBackdropState s_bd;
// The initialisers are positional. src_lo above src_hi stands for an empty range, and a src_frame
// of 0xFFFFFFFF makes the first note_source() call of frame 0 reset the range.
WsBackdropDebugGate s_gate = {0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF}; // no source yet

// kMaxSites must match the length of WsBackdropState::sites. kRingSize is a power of two, so
// ring_seq % kRingSize keeps stepping slot by slot when the 32-bit sequence wraps.
constexpr uint32_t kMaxSites = 16, kRingSize = 512;
constexpr uint32_t kUnknownSource = 0xFFFFFFFF;
// Room kept free for one entry and the closing bracket.
constexpr int kEntryReserve = 200;
// The longest header and closing bracket, with its terminator.
constexpr size_t kMinDump = 48;

struct RingEntry {
    uint32_t f, pc;
    int32_t o, fin;
    uint32_t base, dl;
    int32_t k, wc, ext, cam, cnt;
};
RingEntry s_bd_ring[kRingSize];

uint32_t frame_now() {
    return uint32_t(psx_frame_count());
}

// Keeps the low 16 bits as a signed halfword: 0xFFF0 becomes -16.
int32_t sext16(int32_t v) {
    return int32_t(int16_t(uint16_t(v)));
}

// (d * num +- den / 2) / den, rounded half away from zero.
int32_t scale_rounded(int64_t d, int64_t num, int64_t den) {
    // Integer division truncates toward zero, so the half takes the sign of d. With num 1 and den
    // 2, d = 5 gives (5 + 1) / 2 = 3 and d = -5 gives (-5 - 1) / 2 = -3.
    const int64_t half = d >= 0 ? den / 2 : -(den / 2);
    return int32_t((d * num + half) / den);
}

// Appends to the dump while the remaining space (signed, so it never wraps) holds the text.
struct Dump {
    char* buffer;
    size_t size;
    int len;
    bool append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        const long remaining = long(size) - long(len);
        if (remaining <= 1) return false;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buffer + len, size_t(remaining), format, args);
        va_end(args);
        // vsnprintf returns the length the whole text needs, so n >= remaining means it was cut
        // short.
        if (n < 0 || long(n) >= remaining) {
            buffer[len] = '\0'; // never leave half an entry
            return false;
        }
        // len leaves out the terminator, so the next append overwrites it and the text stays one
        // string.
        len += n;
        return true;
    }
};

uint32_t command_byte() {
    return gpu_core()->gp0_cmd_buf[0] >> 24;
}

// Accepts 0x24-0x27, 0x2C-0x2F, 0x34-0x37 and 0x3C-0x3F: the polygon commands with the texture bit
// set, whatever their shading, vertex count or blending.
bool textured_polygon(uint32_t op) {
    return (op & 0xE4) == 0x24;
}

bool textured(uint32_t op) {
    return textured_polygon(op) || (op >= 0x64 && op <= 0x67);
}

// Tracks the lowest and highest command source address of the current frame. The reset comes
// before the unknown-source test, so a frame without known sources shows an empty range, not the
// last frame's.
void note_source() {
    GpuCoreState* const gs = gpu_core();
    const uint32_t frame = frame_now();
    if (frame != s_gate.src_frame) {
        s_gate.src_frame = frame;
        s_gate.src_lo = 0xFFFFFFFF;
        s_gate.src_hi = 0;
    }
    if (gs->gp0_cmd_source_addr == kUnknownSource) return;
    // Drops the segment bits so that cached and uncached views of one address compare equal.
    const uint32_t s = gs->gp0_cmd_source_addr & 0x1FFFFFFF;
    s_gate.src_lo = std::min(s_gate.src_lo, s);
    s_gate.src_hi = std::max(s_gate.src_hi, s);
}

bool gate_matches(int mode, bool tagged) {
    GpuCoreState* const gs = gpu_core();
    const uint32_t op = command_byte();
    switch (mode) {
    case 1: {
        const uint32_t s = gs->gp0_cmd_source_addr & 0x1FFFFFFF;
        // Both ends are inclusive, but lo must be below hi, so an unset range of 0..0 matches
        // nothing. lo and hi are compared unmasked and must be physical addresses.
        return gs->gp0_cmd_source_addr != kUnknownSource && s_gate.lo < s_gate.hi &&
               s >= s_gate.lo && s <= s_gate.hi;
    }
    case 2:
        return textured(op) && (gs->gp0_cmd_buf[2] >> 16) == s_gate.clut;
    case 3:
        return textured(op) && ((gs->gp0_cmd_buf[4] >> 16) & 0x1FF) == (s_gate.clut & 0x1FFu);
    case 4:
        return tagged;
    case 5:
        return textured(op) && !tagged;
    case 6:
        return textured(op);
    case 7:
        return true;
    // Reached for mode 8 alone, because the caller rejects modes outside 1..8.
    default:
        return !textured(op);
    }
}

// Whichever caller comes first in a frame reopens the phase and gets true; later calls in that
// frame get false and leave bg_phase_over alone.
bool new_phase_if_new_frame() {
    GpuFrameStats* const fs = gpu_frame_stats();
    const uint32_t frame = frame_now();
    if (frame == fs->bg_phase_frame) return false;
    fs->bg_phase_frame = frame;
    fs->bg_phase_over = 0;
    return true;
}

} // namespace

extern "C" WsBackdropState* ws_backdrop(void) {
    return &s_bd;
}

extern "C" WsBackdropDebugGate* ws_backdrop_debug_gate(void) {
    return &s_gate;
}

extern "C" {

void psx_ws_set_backdrop_sites(const uint32_t* addresses, uint32_t count) {
    // Emptied first, so a null list or a zero count removes the old sites. Both paths refresh the
    // interpreter hooks, since the site list has changed either way.
    s_bd.site_n = 0;
    if (!addresses || count == 0) {
        ws_interp_hooks_refresh();
        return;
    }
    s_bd.site_n = std::min(count, kMaxSites);
    for (uint32_t i = 0; i < s_bd.site_n; ++i)
        s_bd.sites[i] = addresses[i] & 0x1FFFFFFF;
    ws_interp_hooks_refresh();
}

void gpu_ws_set_auto_hooks(int auto_screen_x, int auto_backdrop) {
    s_bd.auto_screen_x_cfg = auto_screen_x ? 1 : 0;
    s_bd.auto_backdrop_on_cfg = auto_backdrop ? 1 : 0;
    ws_interp_hooks_refresh();
}

int psx_ws_is_backdrop_site(uint32_t address) {
    const uint32_t a = address & 0x1FFFFFFF;
    for (uint32_t i = 0; i < s_bd.site_n; ++i)
        if (s_bd.sites[i] == a) return 1;
    return 0;
}

// Scales the distance from the viewport centre, so the centre stays put. Native-wide stretches:
// with base 0, width 320 and offset 53, x = 0 is 160 left of centre, becomes 160 * 426 / 320 = 213
// and lands at -53. Projection widescreen scales by xnum / xden: at 3/4 the same x lands at 160 -
// 120 = 40.
int32_t psx_ws_backdrop_x(int32_t x) {
    const int32_t v = sext16(x);
    int32_t base = 0, width = 0;
    ws_viewport(&base, &width);
    const int32_t c = base + width / 2;
    if (ws_native_wide_active()) {
        // Guards the division by width below.
        if (width <= 0) return v;
        const int32_t extra = 2 * ws_nw_offset();
        return c + scale_rounded(int64_t(v) - c, width + extra, width);
    }
    if (ws_layer()->xnum == ws_layer()->xden || gpu_ws_present_native_43()) return v;
    return c + scale_rounded(int64_t(v) - c, ws_layer()->xnum, ws_layer()->xden);
}

int psx_ws_backdrop_preload(void) {
    return s_bd.auto_backdrop_on_cfg && ws_layer()->mode == 2 && !gpu_ws_present_native_43() ? 1
                                                                                             : 0;
}

int32_t psx_ws_backdrop_value(int32_t value, int is_right, int32_t width_or_count) {
    if (!s_bd.auto_backdrop_on_cfg || ws_layer()->mode != 2 || gpu_ws_present_native_43())
        return value;
    const int32_t m = s_bd.margin;
    const int32_t from_interp = s_bd.from_interp;
    // The flag covers one call only; left set, it would keep later edges out of the ring as well.
    s_bd.from_interp = 0;
    int32_t result;
    // A negative margin opens the edges completely: 0 on the left, 0x7FFF on the right. Otherwise
    // each edge moves outward, so margin 4 turns a left 0 into -4 and a right 20 into 24.
    if (m < 0)
        result = is_right ? 0x7FFF : 0;
    else
        result = is_right ? value + m : value - m;
    if (!from_interp) {
        const int32_t wc = width_or_count < 0 ? -width_or_count : width_or_count;
        psx_ws_backdrop_ring_note(0, is_right ? 2 : 1, wc, value, result, 0, 0, 0, 0, 0);
    }
    return result;
}

void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int32_t width_or_count, int32_t before,
                               int32_t after, int32_t extent, int32_t camera, int32_t count,
                               uint32_t base, uint32_t display_list) {
    RingEntry& e = s_bd_ring[s_bd.ring_seq % kRingSize];
    // Positional, in RingEntry's field order: before and after fill o and fin, ahead of base,
    // display_list and kind.
    e = RingEntry{frame_now(),    pc,     before, after, base, display_list, kind,
                  width_or_count, extent, camera, count};
    ++s_bd.ring_seq;
}

int psx_ws_backdrop_ring_json(char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    if (size < kMinDump) return 0;
    Dump d{buffer, size, 0};
    const uint32_t s = s_bd.ring_seq;
    const uint32_t n = std::min(s, kRingSize);
    d.append("\"seq\":%u,\"n\":%u,\"ents\":[", s, n);
    // Walks from the oldest entry to the newest. At s = 600 it covers 88..599, which is slots
    // 88..511 and then 0..87. Testing i != s instead of i < s keeps it right when the sequence
    // wraps.
    for (uint32_t i = s - n; s > 0 && i != s; ++i) {
        // Stopping here drops the newest entries when the buffer is small, and the closing bracket
        // still fits.
        if (long(d.len) >= long(size) - kEntryReserve) break;
        const RingEntry& e = s_bd_ring[i % kRingSize];
        d.append("%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,"
                 "\"cam\":%d,\"cnt\":%d,\"base\":\"%08x\",\"dl\":\"%08x\"}",
                 i == s - n ? "" : ",", e.f, e.pc, e.k, e.wc, sext16(e.o), sext16(e.fin), e.ext,
                 e.cam, e.cnt, e.base, e.dl);
    }
    d.append("]");
    return d.len;
}

void psx_ws_dbg_gate_frame_snapshot(void) {
    s_gate.match_n = s_gate.frame_match_n;
    s_gate.match_tagged = s_gate.frame_match_tagged;
    s_gate.frame_match_n = s_gate.frame_match_tagged = 0;
}

void ws_bg_phase_note(uint32_t command) {
    GpuFrameStats* const fs = gpu_frame_stats();
    // Must come first: on the first command of a frame the reset would otherwise wipe the flag set
    // below.
    new_phase_if_new_frame();
    if (command >= 0x30 && command <= 0x3F) {
        fs->bg_phase_over = 1;
        fs->ws_last_3d_stamp = frame_now();
    }
}

// Returns 0 for no backdrop, 1 for backdrop and 2 for the textured-edge case. The tests run in
// order of precedence: debug gate, textured edges, phase, then tag.
int psx_ws_prim_in_backdrop(void) {
    GpuFrameStats* const fs = gpu_frame_stats();
    note_source();
    const bool tagged = psx_ws_prim_is_tagged() != 0;
    // An active gate replaces the normal classification entirely, and a mode outside 1..8 matches
    // nothing.
    if (s_gate.mode != 0) {
        if (s_gate.mode < 1 || s_gate.mode > 8 || !gate_matches(s_gate.mode, tagged)) return 0;
        ++s_gate.frame_match_n;
        if (tagged) ++s_gate.frame_match_tagged;
        return 1;
    }
    if (ws_layer()->native_wide_textured_edges && textured_polygon(command_byte())) return 2;
    // With this setting every primitive before the frame's first shaded polygon counts, tagged or
    // not.
    if (ws_layer()->native_wide_phase_backdrop) {
        if (new_phase_if_new_frame()) return 1;
        if (!fs->bg_phase_over) return 1;
    }
    // Once the phase is over even tagged primitives are refused. After the branch above, the frame
    // is no longer new, so this line returns 0.
    if (!new_phase_if_new_frame() && fs->bg_phase_over) return 0;
    return tagged ? 1 : 0;
}

} // extern "C"
