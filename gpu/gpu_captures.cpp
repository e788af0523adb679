// GPU debug captures: what the GPU core notes about GP0 traffic for the debug server and the
// widescreen census. Nothing here changes what is drawn.
#include "gpu/gpu_captures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cpu/dispatcher.h"
#include "core/cpu/generated_contract.h"
#include "core/layer_hooks.h"
#include "core/memory.h"
#include "platform/mips_isa.h"
#include "core/session_values.h"
#include "gpu/gpu_internal.h"
#include "core/cpu/gte/gte_side_controls.h"
#include "gpu/pgxp.h"
#include "gpu/widescreen.h"
#include "platform/atomic_file.h"
#include "gpu/gr_backend.h"

static_assert(sizeof(GP0RingEntry) == 104, "the debug server reads 104-byte entries");

namespace {

int32_t s_texture_correction_enabled = 0;
uint16_t gp0_ot_rank = 0xFFFF;
uint8_t ws_census_on = 0;
uint64_t ws_census_seq = 0;

constexpr uint32_t kRingMask = GP0_RING_CAPACITY - 1;
constexpr int kA0HistoryMax = 128, kC0HistoryMax = 32;
constexpr uint32_t kCensusCapacity = 0x200000;

GP0RingEntry* s_ring = nullptr;
uint32_t s_ring_head = 0;
uint64_t s_ring_seq = 0;
uint32_t s_last_copy_sp = 0;

struct A0History {
    int x, y, w, h;
    uint32_t fw[4];
    uint32_t words;
    uint32_t func, sp, ra, s1, s2, a0, a1, frame;
    uint32_t stk[10];
};
A0History s_a0[kA0HistoryMax];
int s_a0_count = 0;
int s_a0_slot = -1;

struct C0History {
    int x, y, w, h;
    uint32_t func, sp, s1;
    uint32_t fw[4];
    uint32_t reads;
};
C0History s_c0[kC0HistoryMax];
int s_c0_count = 0;
int s_c0_slot = -1;

ShadedQuadCapture s_quads[SHADED_QUAD_CAPTURE_MAX];
int s_quad_count = 0;
uint8_t s_quad_armed = 0;

struct CensusRecord {
    uint32_t frame, src_addr;
    int16_t cam_x, cam_y, x, y, xmin, xmax, base_x;
    uint8_t opcode, tagged;
};
static_assert(sizeof(CensusRecord) == 24, "census records are 24 bytes");
CensusRecord* s_census = nullptr;

// The CPU record the debug layer was given, null without one.
const CPUState* watched_cpu() {
    return g_layer_hooks.debug.cpu();
}

uint32_t frame_now() {
    return static_cast<uint32_t>(psx_frame_count());
}

uint32_t watched_reg(int r) {
    return watched_cpu() ? watched_cpu()->gpr[r] : 0;
}

uint32_t ram_word(uint32_t address) {
    uint32_t w;
    std::memcpy(&w, ram + (address & 0x1FFFFC), 4);
    return w;
}

// A call site's return address: the instruction two words before it is a JAL or a JALR.
bool follows_call(uint32_t word) {
    const uint32_t insn = ram_word(word - 8);
    const uint32_t op = mips_op(insn);
    return op == MIPS_OP_JAL || (op == MIPS_OP_SPECIAL && mips_funct(insn) == MIPS_FN_JALR);
}

// Up to six return-address candidates on the guest stack of a VRAM copy's caller.
void scan_copy_stack(GP0RingEntry& e) {
    if (!watched_cpu()) {
        e.csp = s_last_copy_sp;
        return;
    }
    const uint32_t sp = watched_cpu()->gpr[29];
    s_last_copy_sp = sp;
    e.csp = sp;
    if (sp & 0x1F800000) return;
    for (int pass = 0; pass < 2; ++pass) {
        int found = 0;
        for (uint32_t i = 0; i < 256 && found < 6; ++i) {
            const uint32_t word = ram_word(sp + 4 * i);
            const bool code = (word & 3) == 0 && word >= 0x80010000u && word < 0x80120000u;
            if (code && (pass == 1 || follows_call(word))) e.bld[found++] = word;
        }
        if (found) return;
    }
}

// Visits the ring's entries oldest first.
template <class F> void for_each_oldest_first(F visit) {
    if (!s_ring || s_ring_seq == 0) return;
    const bool wrapped = s_ring_seq >= GP0_RING_CAPACITY;
    const uint32_t count =
        wrapped ? uint32_t{GP0_RING_CAPACITY} : static_cast<uint32_t>(s_ring_seq);
    const uint32_t first = wrapped ? s_ring_head : 0;
    for (uint32_t i = 0; i < count; ++i)
        if (!visit(s_ring[(first + i) & kRingMask])) return;
}

int16_t half(uint32_t word) {
    return static_cast<int16_t>(word & 0xFFFF);
}

} // namespace

extern "C" {

uint32_t gp0_ring_record(const uint32_t* words, int count) {
    if (!s_ring) {
        s_ring = static_cast<GP0RingEntry*>(std::calloc(GP0_RING_CAPACITY, sizeof(GP0RingEntry)));
        if (!s_ring) return s_ring_head;
    }
    // Every packet passes here: each field is stored once, and only the bytes a packet leaves
    // unused are cleared, where an earlier lap of the ring left something in them (the ring
    // comes zero-filled).
    GP0RingEntry& e = s_ring[s_ring_head];
    const bool reused = s_ring_seq >= GP0_RING_CAPACITY;
    const CPUState* const cpu = watched_cpu();
    e.frame = frame_now();
    e.seq = static_cast<uint32_t>(s_ring_seq);
    e.src = gpu_core()->gp0_cmd_source_addr;
    e.pc = g_debug_last_store_pc;
    e.func = psx_dispatcher()->current_func_addr;
    e.ra = cpu ? cpu->gpr[31] : 0;
    e.op = static_cast<uint8_t>(words && count > 0 ? words[0] >> 24 : 0);
    e.n = static_cast<uint8_t>(count < 0 ? 1 : count > 255 ? 255 : count);
    e.ot = gp0_ot_rank;
    const int stored = !words || count < 0               ? 0
                       : count < int{GP0_RING_MAX_WORDS} ? count
                                                         : int{GP0_RING_MAX_WORDS};
    if (stored > 0) std::memcpy(e.w, words, size_t(stored) * sizeof(uint32_t));
    if (reused) {
        std::memset(e.w + stored, 0, size_t(GP0_RING_MAX_WORDS - stored) * sizeof(uint32_t));
        std::memset(e.bld, 0, sizeof e.bld);
        e.csp = 0;
    }
    if (e.op == 0x80) scan_copy_stack(e);
    s_ring_head = (s_ring_head + 1) & kRingMask;
    ++s_ring_seq;
    return s_ring_head;
}

uint64_t gpu_gp0_ring_total(void) {
    return s_ring_seq;
}

uint32_t gpu_gp0_ring_capacity(void) {
    return GP0_RING_CAPACITY;
}

uint32_t gpu_gp0_ring_max_words(void) {
    return GP0_RING_MAX_WORDS;
}

int gpu_gp0_ring_dump_frame(uint32_t frame, GP0RingEntry* out, int max) {
    if (!out || max <= 0) return 0;
    int n = 0;
    for_each_oldest_first([&](const GP0RingEntry& e) {
        if (e.frame == frame) out[n++] = e;
        return n < max;
    });
    return n;
}

void gpu_gp0_ring_frame_span(uint32_t* oldest, uint32_t* newest) {
    uint32_t first = 0, last = 0;
    if (s_ring && s_ring_seq) {
        const bool wrapped = s_ring_seq >= GP0_RING_CAPACITY;
        first = s_ring[wrapped ? s_ring_head : 0].frame;
        last = s_ring[(s_ring_head - 1) & kRingMask].frame;
    }
    if (oldest) *oldest = first;
    if (newest) *newest = last;
}

uint32_t gpu_get_opcode_count(uint32_t opcode) {
    return gpu_frame_stats()->gp0_opcode_count[opcode & 0xFF];
}

void gpu_a0_history_open(int x, int y, int w, int h) {
    if (s_a0_count >= kA0HistoryMax) return;
    A0History& a = s_a0[s_a0_count];
    a = A0History{};
    a.x = x;
    a.y = y;
    a.w = w;
    a.h = h;
    a.func = psx_dispatcher()->current_func_addr;
    a.sp = watched_reg(29);
    a.ra = watched_reg(31);
    a.s1 = watched_reg(17);
    a.s2 = watched_reg(18);
    a.a0 = watched_reg(4);
    a.a1 = watched_reg(5);
    a.frame = frame_now();
    if (watched_cpu()) {
        const uint32_t room = (0x200000 - (a.sp & 0x1FFFFF)) / 4;
        const uint32_t n = room < 10 ? room : 10;
        for (uint32_t i = 0; i < n; ++i)
            a.stk[i] = ram_word(a.sp + 4 * i);
    }
    s_a0_slot = s_a0_count++;
}

void gpu_a0_history_word(uint32_t word) {
    if (s_a0_slot < 0) return;
    A0History& a = s_a0[s_a0_slot];
    if (a.words < 4) a.fw[a.words] = word;
    ++a.words;
}

void gpu_c0_history_open(int x, int y, int w, int h) {
    if (s_c0_count >= kC0HistoryMax) return;
    C0History& c = s_c0[s_c0_count];
    c = C0History{};
    c.x = x;
    c.y = y;
    c.w = w;
    c.h = h;
    c.func = psx_dispatcher()->current_func_addr;
    c.sp = watched_reg(29);
    c.s1 = watched_reg(17);
    s_c0_slot = s_c0_count++;
}

void gpu_c0_history_word(uint32_t word) {
    if (s_c0_slot < 0) return;
    C0History& c = s_c0[s_c0_slot];
    if (c.reads < 4) c.fw[c.reads] = word;
    ++c.reads;
}

void gpu_c0_history_close(void) {
    s_c0_slot = -1;
}

uint32_t gpu_get_a0_count(void) {
    return static_cast<uint32_t>(s_a0_count);
}

int gpu_get_a0_history(int i, int* x, int* y, int* w, int* h, uint32_t* fw0, uint32_t* fw1,
                       uint32_t* words) {
    if (i < 0 || i >= s_a0_count) return 0;
    const A0History& a = s_a0[i];
    if (x) *x = a.x;
    if (y) *y = a.y;
    if (w) *w = a.w;
    if (h) *h = a.h;
    if (fw0) *fw0 = a.fw[0];
    if (fw1) *fw1 = a.fw[1];
    if (words) *words = a.words;
    return 1;
}

int gpu_get_a0_extra(int i, uint32_t* func, uint32_t* sp, uint32_t* ra, uint32_t* s1,
                     uint32_t stack[10]) {
    if (i < 0 || i >= s_a0_count) return 0;
    const A0History& a = s_a0[i];
    if (func) *func = a.func;
    if (sp) *sp = a.sp;
    if (ra) *ra = a.ra;
    if (s1) *s1 = a.s1;
    if (stack) std::memcpy(stack, a.stk, sizeof a.stk);
    return 1;
}

int gpu_get_a0_src(int i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame) {
    if (i < 0 || i >= s_a0_count) return 0;
    const A0History& a = s_a0[i];
    if (s2) *s2 = a.s2;
    if (a0) *a0 = a.a0;
    if (a1) *a1 = a.a1;
    if (frame) *frame = a.frame;
    return 1;
}

uint32_t gpu_get_c0_count(void) {
    return static_cast<uint32_t>(s_c0_count);
}

int gpu_get_c0_history(int i, int* x, int* y, int* w, int* h, uint32_t* func, uint32_t* sp,
                       uint32_t* s1, uint32_t* fw0, uint32_t* fw1, uint32_t* reads) {
    if (i < 0 || i >= s_c0_count) return 0;
    const C0History& c = s_c0[i];
    if (x) *x = c.x;
    if (y) *y = c.y;
    if (w) *w = c.w;
    if (h) *h = c.h;
    if (func) *func = c.func;
    if (sp) *sp = c.sp;
    if (s1) *s1 = c.s1;
    if (fw0) *fw0 = c.fw[0];
    if (fw1) *fw1 = c.fw[1];
    if (reads) *reads = c.reads;
    return 1;
}

void gpu_shaded_quad_capture_note(const uint32_t* words, const int32_t x[4], const int32_t y[4]) {
    if (!s_quad_armed || s_quad_count >= SHADED_QUAD_CAPTURE_MAX) return;
    ShadedQuadCapture& q = s_quads[s_quad_count++];
    // Shaded vertices are (colour, xy) pairs, plus a texture word when textured.
    const uint32_t stride = ((words[0] >> 26) & 1) ? 3 : 2;
    for (int k = 0; k < 4; ++k) {
        q.x[k] = x[k];
        q.y[k] = y[k];
        q.color[k] = static_cast<int32_t>(words[k * stride] & 0xFFFFFF);
    }
}

void gpu_arm_shaded_quad_capture(void) {
    s_quad_armed = 1;
    s_quad_count = 0;
}

int gpu_get_shaded_quad_capture(const ShadedQuadCapture** out) {
    s_quad_armed = 0;
    if (out) *out = s_quads;
    return s_quad_count;
}

void ws_census_note(const uint32_t* words, int count) {
    GpuCoreState* const gs = gpu_core();
    if (!ws_census_on || !words || count <= 1) return;
    if (!s_census) {
        s_census = static_cast<CensusRecord*>(std::calloc(kCensusCapacity, sizeof(CensusRecord)));
        if (!s_census) {
            ws_census_on = 0; // no room for the census: it switches itself off
            return;
        }
    }
    CensusRecord& r = s_census[ws_census_seq & (kCensusCapacity - 1)];
    r = CensusRecord{};
    const uint32_t op = words[0] >> 24;
    r.frame = frame_now();
    r.src_addr = gs->gp0_cmd_source_addr;
    uint16_t cam_x, cam_y;
    std::memcpy(&cam_x, psx_memory()->scratchpad + 0x176, 2);
    std::memcpy(&cam_y, psx_memory()->scratchpad + 0x186, 2);
    r.cam_x = static_cast<int16_t>(cam_x);
    r.cam_y = static_cast<int16_t>(cam_y);
    r.x = half(words[1]);
    r.y = half(words[1] >> 16);
    r.xmin = r.xmax = r.x;
    if (op < 0x40) {
        const int stride = 1 + int((op >> 2) & 1) + int((op >> 4) & 1);
        const int vertices = (op & 0x08) ? 4 : 3;
        for (int v = 0; v < vertices; ++v) {
            const int at = 1 + v * stride;
            if (at >= count) break;
            const int16_t vx = half(words[at]);
            if (vx < r.xmin) r.xmin = vx;
            if (vx > r.xmax) r.xmax = vx;
        }
    }
    r.base_x = static_cast<int16_t>(gs->draw_area_left);
    r.opcode = static_cast<uint8_t>(op);
    r.tagged = psx_ws_prim_is_tagged() ? 1 : 0;
    ++ws_census_seq;
}

int gpu_ws_census_set(int on) {
    ws_census_on = on ? 1 : 0;
    return ws_census_on;
}

uint64_t gpu_ws_census_seq(void) {
    return ws_census_seq;
}

int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path) {
    // Without a census the file still holds its header: the caller names it as written.
    std::string csv = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";
    const uint64_t held = !s_census                         ? 0
                          : ws_census_seq < kCensusCapacity ? ws_census_seq
                                                            : kCensusCapacity;
    int rows = 0;
    char line[160];
    for (uint64_t s = ws_census_seq - held; s < ws_census_seq; ++s) {
        const CensusRecord& r = s_census[s & (kCensusCapacity - 1)];
        if (r.frame < first_frame || r.frame > last_frame) continue;
        std::snprintf(line, sizeof line, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame,
                      r.src_addr, r.cam_x, r.cam_y, r.x, r.y, r.xmin, r.xmax, r.base_x, r.opcode,
                      r.tagged);
        csv += line;
        ++rows;
    }
    return platform::write_file_atomic(path, csv) ? rows : -1;
}

void gp0_ot_rank_outside(void) {
    gp0_ot_rank = 0xFFFF;
}

void gp0_ot_rank_next(void) {
    gp0_ot_rank = static_cast<uint16_t>(gp0_ot_rank + 1);
}

void gpu_texture_correction_set(int on) {
    s_texture_correction_enabled = on != 0;
    pgxp_set_enabled(on ? 1 : gte_geometry_correction_enabled());
}

int gpu_texture_correction_enabled(void) {
    return s_texture_correction_enabled;
}

uint32_t gpu_texture_correction_hits(void) {
    return gr_reference_perspective_triangles();
}

} // extern "C"
