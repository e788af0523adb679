// The GTE operations over the working record, built from a few shared stages. MAC1-MAC3 are
// 44-bit accumulators: every partial sum is checked against that width (the overflow flags) and
// wraps to it; the shifted result keeps its low 32 bits. MAC0 sums are formed in 64 bits.
//
// Every stage and operation is forced inline so that a command's copy-in, operation and
// write-back (run_on_bank) compile into one function per operation: the record then lives
// in host registers, and only the words the operation reads or changes touch the bank.
#include <algorithm>
#include <array>

#include "core/enhancement_hooks.h"
#include "core/cpu/unit_latency.h"
#include "core/cpu/gte/gte_bank_copy.h"
#include "core/cpu/gte/gte_divide.h"
#include "core/cpu/gte/gte_internal.h"

namespace Corvane::GTE {
namespace {

constexpr uint32_t kFlagMacPos(int i) {
    return 1u << (31 - i);
} // MAC1..3: 30, 29, 28
constexpr uint32_t kFlagMacNeg(int i) {
    return 1u << (28 - i);
} // MAC1..3: 27, 26, 25
constexpr uint32_t kFlagIr(int i) {
    return 1u << (25 - i);
} // IR1..3: 24, 23, 22
constexpr uint32_t kFlagColor(int i) {
    return 1u << (22 - i);
} // R, G, B: 21, 20, 19
constexpr uint32_t kFlagSzOtz = 1u << 18;
constexpr uint32_t kFlagDivide = 1u << 17;
constexpr uint32_t kFlagMac0Pos = 1u << 16;
constexpr uint32_t kFlagMac0Neg = 1u << 15;
constexpr uint32_t kFlagSx2 = 1u << 14;
constexpr uint32_t kFlagSy2 = 1u << 13;
constexpr uint32_t kFlagIr0 = 1u << 12;

constexpr int64_t kMacMax = (int64_t{1} << 43) - 1;
constexpr int64_t kMacMin = -(int64_t{1} << 43);

// One partial sum of accumulator MACi: flags its overflow and wraps it to 44 bits.
[[gnu::always_inline]] inline int64_t mac_step(uint32_t& flag, int i, int64_t v) {
    if (v > kMacMax)
        flag |= kFlagMacPos(i);
    else if (v < kMacMin)
        flag |= kFlagMacNeg(i);
    return static_cast<int64_t>(static_cast<uint64_t>(v) << 20) >> 20;
}

// init + row . (x, y, z) in accumulator MACi, term by term as the hardware adds them.
[[gnu::always_inline]] inline int64_t mac_row(uint32_t& flag, int i, int64_t init,
                                              const int16_t* row, int64_t x, int64_t y, int64_t z) {
    int64_t acc = mac_step(flag, i, init + row[0] * x);
    acc = mac_step(flag, i, acc + row[1] * y);
    return mac_step(flag, i, acc + row[2] * z);
}

// Shift and lower limit selected by the command's sf and lm bits.
struct Mode {
    int shift;
    int32_t low;
};
[[gnu::always_inline]] inline int32_t low_of(uint32_t cmd) {
    return (cmd & kCmdLm) ? 0 : -0x8000;
}
[[gnu::always_inline]] inline Mode mode_of(uint32_t cmd) {
    return Mode{(cmd & kCmdSf) ? 12 : 0, low_of(cmd)};
}

[[gnu::always_inline]] inline int32_t low32(int64_t v) {
    return static_cast<int32_t>(v);
}

[[gnu::always_inline]] inline int16_t limit_ir(uint32_t& flag, int i, int32_t v, int32_t low) {
    if (v < low) {
        flag |= kFlagIr(i);
        return static_cast<int16_t>(low);
    }
    if (v > 0x7FFF) {
        flag |= kFlagIr(i);
        return 0x7FFF;
    }
    return static_cast<int16_t>(v);
}

[[gnu::always_inline]] inline void set_mac0(GTEState& s, int64_t v, uint32_t& flag) {
    if (v > 0x7FFFFFFFLL)
        flag |= kFlagMac0Pos;
    else if (v < -0x80000000LL)
        flag |= kFlagMac0Neg;
    s.MAC[0] = low32(v);
}

// The three MACs are computed before any IR changes: later rows read the old IRs.
[[gnu::always_inline]] inline void set_macs_and_limit(GTEState& s, const int64_t (&mac)[3],
                                                      int32_t low) {
    for (int i = 0; i < 3; ++i)
        s.MAC[i + 1] = low32(mac[i]);
    for (int i = 0; i < 3; ++i)
        s.IR[i + 1] = limit_ir(s.FLAG, i + 1, s.MAC[i + 1], low);
}

[[gnu::always_inline]] inline int64_t dot3(const int16_t* row, int64_t x, int64_t y, int64_t z) {
    return row[0] * x + row[1] * y + row[2] * z;
}

// Light direction: LLM . V.
[[gnu::always_inline]] inline void light_transform(GTEState& s, const GTEVector& v, Mode m) {
    int64_t mac[3];
    for (int i = 0; i < 3; ++i)
        mac[i] = mac_row(s.FLAG, i + 1, 0, &s.LLM[3 * i], v.x, v.y, v.z) >> m.shift;
    set_macs_and_limit(s, mac, m.low);
}

// Light colour: BK + LCM . IR.
[[gnu::always_inline]] inline void light_color(GTEState& s, Mode m) {
    int64_t mac[3];
    for (int i = 0; i < 3; ++i)
        mac[i] = mac_row(s.FLAG, i + 1, static_cast<int64_t>(s.BK[i]) * 4096, &s.LCM[3 * i],
                         s.IR[1], s.IR[2], s.IR[3]) >>
                 m.shift;
    set_macs_and_limit(s, mac, m.low);
}

// The vertex colour times the light, unshifted: (RGBC . IR) << 4.
[[gnu::always_inline]] inline void color_times_ir(const GTEState& s, int64_t (&mac)[3]) {
    for (int i = 0; i < 3; ++i)
        mac[i] = (static_cast<int64_t>(s.RGBC[i]) * s.IR[i + 1]) << 4;
}

// Moves unshifted MAC values toward the far colour by IR0 (FC << 12 is the same scale), then
// shifts and limits: MAC + (FC - MAC) * IR0. The step toward FC is limited as if lm were 0.
[[gnu::always_inline]] inline void interpolate_to_far(GTEState& s, const int64_t (&from)[3],
                                                      Mode m) {
    int64_t mac[3];
    for (int i = 0; i < 3; ++i) {
        const int64_t gap =
            mac_step(s.FLAG, i + 1, static_cast<int64_t>(s.FC[i]) * 4096 - from[i]) >> m.shift;
        const int64_t step = limit_ir(s.FLAG, i + 1, low32(gap), -0x8000);
        mac[i] = mac_step(s.FLAG, i + 1, step * s.IR[0] + from[i]) >> m.shift;
    }
    set_macs_and_limit(s, mac, m.low);
}

[[gnu::always_inline]] inline void push_color_from_mac(GTEState& s) {
    uint8_t c[3];
    for (int i = 0; i < 3; ++i) {
        int32_t v = s.MAC[i + 1] >> 4;
        if (v < 0 || v > 255) {
            s.FLAG |= kFlagColor(i + 1);
            v = v < 0 ? 0 : 255;
        }
        c[i] = static_cast<uint8_t>(v);
    }
    for (int b = 0; b < 4; ++b) {
        s.RGB[0][b] = s.RGB[1][b];
        s.RGB[1][b] = s.RGB[2][b];
    }
    s.RGB[2][0] = c[0];
    s.RGB[2][1] = c[1];
    s.RGB[2][2] = c[2];
    s.RGB[2][3] = s.RGBC[3];
}

// The colour step of CC and NCC: (RGBC . IR) << 4, shifted and limited, then pushed.
[[gnu::always_inline]] inline void color_output(GTEState& s, Mode m) {
    int64_t mac[3];
    color_times_ir(s, mac);
    for (int i = 0; i < 3; ++i)
        mac[i] >>= m.shift;
    set_macs_and_limit(s, mac, m.low);
    push_color_from_mac(s);
}

// The colour step of NCD, CDP and DPCL: the lit colour fogged toward FC, then pushed.
[[gnu::always_inline]] inline void fogged_color_output(GTEState& s, Mode m) {
    int64_t mac[3];
    color_times_ir(s, mac);
    interpolate_to_far(s, mac, m);
    push_color_from_mac(s);
}

// The perspective transform of one vertex in stages, so that a vertex's placement can wait until
// every vertex of the command is divided (the results are those of running the vertices in turn,
// and the divisions of consecutive vertices overlap). The stages gather their flags in a local
// word and the record is written once per command, which keeps the whole transform in host
// registers.
struct Projected {
    int32_t mac[3];
    int16_t ir[3];
    uint16_t sz3;
};

// The hooks a placed vertex feeds, looked up once per command (none of them changes another's).
struct VertexHooks {
    bool widen;   // the widescreen layer may change x or wants to see the vertex
    bool precise; // precise-vertex tracking takes the unrounded position
    bool record;  // the geometry cache records it
};

// Hooked is false only where the caller has seen that no hook is on (vertex_hook_on): the
// transform then has no calls in it and keeps everything in host registers.
template <bool Hooked> [[gnu::always_inline]] inline VertexHooks vertex_hooks() {
    if constexpr (!Hooked) return VertexHooks{false, false, false};
    const bool outside = !replay_sandbox_active();
    return VertexHooks{g_gte_vertex_flags.ws_projection_hooks != 0, outside && g_pgxp_active != 0,
                       outside && g_gte_vertex_flags.geom_recording != 0};
}

// One test for all three (no short cuts: three branches would cost more than the loads).
[[gnu::always_inline]] inline bool vertex_hook_on() {
    const unsigned outside = !replay_sandbox_active();
    return (g_gte_vertex_flags.ws_projection_hooks |
            (outside & ((g_pgxp_active != 0) | g_gte_vertex_flags.geom_recording))) != 0;
}

// Rotation and translation: MAC1-3, IR1-3 and the depth. Unchecked sums are for commands whose
// translation cannot take a partial sum past 44 bits (translation_fits).
template <bool Checked>
[[gnu::always_inline]] inline Projected transform_vertex(const GTEState& s, const GTEVector& v,
                                                         Mode m, uint32_t& flag) {
    int64_t sum[3];
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
        const int64_t init = static_cast<int64_t>(s.TR[i]) * 4096;
        if constexpr (Checked)
            sum[i] = mac_row(flag, i + 1, init, &s.RT[3 * i], v.x, v.y, v.z);
        else
            sum[i] = init + dot3(&s.RT[3 * i], v.x, v.y, v.z);
    }
    Projected pv;
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
        pv.mac[i] = low32(sum[i] >> m.shift);
    pv.ir[0] = limit_ir(flag, 1, pv.mac[0], m.low);
    pv.ir[1] = limit_ir(flag, 2, pv.mac[1], m.low);
    // IR3 is clamped silently; its flag follows the depth (sum >> 12) whatever sf and lm say.
    const int32_t mac3 = pv.mac[2];
    pv.ir[2] = static_cast<int16_t>(mac3 < m.low ? m.low : mac3 > 0x7FFF ? 0x7FFF : mac3);
    int64_t depth = sum[2] >> 12;
    // One test for the usual depth, which neither limit touches.
    if (static_cast<uint64_t>(depth) > 0x7FFF) {
        if (depth < -0x8000 || depth > 0x7FFF) flag |= kFlagIr(3);
        if (depth < 0 || depth > 0xFFFF) {
            flag |= kFlagSzOtz;
            depth = depth < 0 ? 0 : 0xFFFF;
        }
    }
    pv.sz3 = static_cast<uint16_t>(depth);
    return pv;
}

[[gnu::always_inline]] inline void push_depth(GTEState& s, uint16_t sz3) {
    s.SZ[0] = s.SZ[1];
    s.SZ[1] = s.SZ[2];
    s.SZ[2] = s.SZ[3];
    s.SZ[3] = sz3;
}

// The MACs and IRs a vertex leaves (only the last vertex of a command is seen).
[[gnu::always_inline]] inline void set_transform_result(GTEState& s, const Projected& pv) {
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
        s.MAC[i + 1] = pv.mac[i];
        s.IR[i + 1] = pv.ir[i];
    }
}

[[gnu::always_inline]] inline int64_t divide_vertex(uint16_t h, const Projected& pv,
                                                    uint32_t& flag) {
    bool overflow = false;
    int64_t q = divide_by_table(h, pv.sz3, &overflow);
    if (overflow) flag |= kFlagDivide;
    return q;
}

// The screen sum v passes through MAC0, which flags it outside 32 bits; such a sum is far
// outside the screen range, so the test waits for the saturation.
[[gnu::always_inline]] inline int16_t screen_coordinate(int64_t v, uint32_t saturated,
                                                        uint32_t& flag) {
    int64_t c = v >> 16;
    if (c < -0x400 || c > 0x3FF) {
        flag |= saturated;
        if (v > 0x7FFFFFFFLL)
            flag |= kFlagMac0Pos;
        else if (v < -0x80000000LL)
            flag |= kFlagMac0Neg;
        c = c < 0 ? -0x400 : 0x3FF;
    }
    return static_cast<int16_t>(c);
}

// Screen position from the quotient, and the precise position for the hooks.
[[gnu::always_inline]] inline GTEScreenXY
place_vertex(const GTEState& s, const Projected& pv, int64_t q, VertexHooks hooks, uint32_t& flag) {
    int64_t p = pv.ir[0] * q;
    if (hooks.widen) p = ws_project_x(p, pv.sz3);
    const int64_t x = p + s.OFX;
    const int64_t y = q * pv.ir[1] + s.OFY;
    const GTEScreenXY placed{screen_coordinate(x, kFlagSx2, flag),
                             screen_coordinate(y, kFlagSy2, flag)};
    if (hooks.precise) {
        g_gte_enhancement_hooks.vertex.push_sxy(low32(x), low32(y), static_cast<int16_t>(pv.sz3),
                                                pair_word(placed.x, placed.y));
    }
    if (hooks.record) geometry_record(placed.x, placed.y, low32(x), low32(y));
    return placed;
}

[[gnu::always_inline]] inline void push_screen(GTEState& s, GTEScreenXY placed) {
    // Field by field: whole-pair copies would keep the FIFO in memory.
    for (int i = 0; i < 2; ++i) {
        s.SXY[i].x = s.SXY[i + 1].x;
        s.SXY[i].y = s.SXY[i + 1].y;
    }
    for (int i = 2; i < 4; ++i) {
        s.SXY[i].x = placed.x;
        s.SXY[i].y = placed.y;
    }
}

// Places the vertices in turn and pushes them onto the screen FIFO.
template <bool Hooked, int Vertices>
[[gnu::always_inline]] inline void place_vertices(GTEState& s, const Projected (&pv)[Vertices],
                                                  const int64_t (&q)[Vertices], uint32_t& flag) {
    const VertexHooks hooks = vertex_hooks<Hooked>();
    GTEScreenXY placed[Vertices];
#pragma GCC unroll 3
    for (int i = 0; i < Vertices; ++i)
        placed[i] = place_vertex(s, pv[i], q[i], hooks, flag);
#pragma GCC unroll 3
    for (int i = 0; i < Vertices; ++i)
        push_screen(s, placed[i]);
}

// Depth cue of the last vertex: MAC0 and IR0.
[[gnu::always_inline]] inline void depth_cue_vertex(GTEState& s, int64_t q, uint32_t& flag) {
    const int64_t mac0 = q * s.DQA + s.DQB;
    set_mac0(s, mac0, flag);
    int64_t ir0 = mac0 >> 12;
    if (ir0 < 0 || ir0 > 0x1000) {
        flag |= kFlagIr0;
        ir0 = ir0 < 0 ? 0 : 0x1000;
    }
    s.IR[0] = static_cast<int16_t>(ir0);
}

[[gnu::always_inline]] inline void avsz(GTEState& s, int64_t scale, int64_t sum) {
    int64_t p = scale * sum;
    set_mac0(s, p, s.FLAG);
    int64_t otz = p >> 12;
    if (otz < 0 || otz > 0xFFFF) {
        s.FLAG |= kFlagSzOtz;
        otz = otz < 0 ? 0 : 0xFFFF;
    }
    s.OTZ = static_cast<uint16_t>(otz);
}

[[gnu::always_inline]] inline void nc_single(GTEState& s, const GTEVector& v, Mode m) {
    light_transform(s, v, m);
    light_color(s, m);
    push_color_from_mac(s);
}

[[gnu::always_inline]] inline void ncc_single(GTEState& s, const GTEVector& v, Mode m) {
    light_transform(s, v, m);
    light_color(s, m);
    color_output(s, m);
}

[[gnu::always_inline]] inline void ncd_single(GTEState& s, const GTEVector& v, Mode m) {
    light_transform(s, v, m);
    light_color(s, m);
    fogged_color_output(s, m);
}

// A colour fogged toward FC by IR0: its components as unshifted MAC values (C << 16).
[[gnu::always_inline]] inline void depth_cue_color(GTEState& s, const uint8_t* c, Mode m) {
    const int64_t from[3] = {int64_t{c[0]} << 16, int64_t{c[1]} << 16, int64_t{c[2]} << 16};
    interpolate_to_far(s, from, m);
    push_color_from_mac(s);
}

// Every operation starts from a clear FLAG and ends with its error summary bit.
// (A plain wrapper rather than a guard object: a stored reference to the record would keep it
// out of host registers.)
template <void (*Operation)(GTEState&, uint32_t)>
[[gnu::always_inline]] inline void with_flags(GTEState& s, uint32_t cmd) {
    s.FLAG = 0;
    Operation(s, cmd);
    s.FLAG = flag_with_summary(s.FLAG);
}

// RTPS (one vertex) and RTPT (three): the vertices are transformed and divided, then placed once
// all are divided; only the last one's MACs, IRs and depth cue remain. The hooked form is also
// the general one: it checks the 44-bit sums, which only an extreme translation can overflow.
template <bool Hooked, int Vertices>
[[gnu::always_inline]] inline void perspective(GTEState& s, Mode m) {
    uint32_t flag = 0;
    Projected pv[Vertices];
    int64_t q[Vertices];
    // Without hooks a vertex is divided as soon as it is transformed, which keeps fewer values
    // live; with them, the divisions follow all transforms, which measured faster there.
#pragma GCC unroll 3
    for (int i = 0; i < Vertices; ++i) {
        pv[i] = transform_vertex<Hooked>(s, s.V[i], m, flag);
        push_depth(s, pv[i].sz3);
        if constexpr (!Hooked) q[i] = divide_vertex(s.H, pv[i], flag);
    }
    if constexpr (Hooked) {
#pragma GCC unroll 3
        for (int i = 0; i < Vertices; ++i)
            q[i] = divide_vertex(s.H, pv[i], flag);
    }
    place_vertices<Hooked>(s, pv, q, flag);
    set_transform_result(s, pv[Vertices - 1]);
    depth_cue_vertex(s, q[Vertices - 1], flag);
    s.FLAG |= flag;
}

template <int Vertices>
[[gnu::always_inline]] inline void perspective_hooked(GTEState& s, uint32_t cmd) {
    perspective<true, Vertices>(s, mode_of(cmd));
}

// Without hooks, one form per sf value: the shifts are then constants.
template <int Vertices, bool Sf>
[[gnu::always_inline]] inline void perspective_plain(GTEState& s, uint32_t cmd) {
    perspective<false, Vertices>(s, Mode{Sf ? 12 : 0, low_of(cmd)});
}

[[gnu::always_inline]] inline void nclip(GTEState& s, uint32_t) {
    int64_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = s.SXY[i].x;
        y[i] = s.SXY[i].y;
    }
    if (g_gte_enhancement_hooks.ws.precise_nclip()) {
        int32_t px[3], py[3];
        bool all = true;
        for (uint32_t i = 0; i < 3 && all; ++i)
            all = g_gte_enhancement_hooks.vertex.screen_xy(i, &px[i], &py[i]) != 0;
        if (all) {
            for (int i = 0; i < 3; ++i) {
                x[i] = px[i] >> 16;
                y[i] = py[i] >> 16;
            }
        }
    }
    set_mac0(s, x[0] * y[1] + x[1] * y[2] + x[2] * y[0] - x[0] * y[2] - x[1] * y[0] - x[2] * y[1],
             s.FLAG);
}

[[gnu::always_inline]] inline void outer_product(GTEState& s, uint32_t cmd) {
    Mode m = mode_of(cmd);
    int64_t d1 = s.RT[0], d2 = s.RT[4], d3 = s.RT[8];
    int64_t ir1 = s.IR[1], ir2 = s.IR[2], ir3 = s.IR[3];
    int64_t mac[3] = {(d2 * ir3 - d3 * ir2) >> m.shift, (d3 * ir1 - d1 * ir3) >> m.shift,
                      (d1 * ir2 - d2 * ir1) >> m.shift};
    set_macs_and_limit(s, mac, m.low);
}

[[gnu::always_inline]] inline void sqr(GTEState& s, uint32_t cmd) {
    Mode m = mode_of(cmd);
    int64_t mac[3];
    for (int i = 0; i < 3; ++i)
        mac[i] = (static_cast<int64_t>(s.IR[i + 1]) * s.IR[i + 1]) >> m.shift;
    set_macs_and_limit(s, mac, m.low);
}

[[gnu::always_inline]] inline void avsz3(GTEState& s, uint32_t) {
    avsz(s, s.ZSF3, static_cast<int64_t>(s.SZ[1]) + s.SZ[2] + s.SZ[3]);
}

[[gnu::always_inline]] inline void avsz4(GTEState& s, uint32_t) {
    avsz(s, s.ZSF4, static_cast<int64_t>(s.SZ[0]) + s.SZ[1] + s.SZ[2] + s.SZ[3]);
}

// Matrix 3 is not a zero matrix but a mix of the red byte, IR0 and two rotation entries.
[[gnu::always_inline]] inline void garbage_matrix(const GTEState& s, int16_t (&m)[9]) {
    const int16_t r = static_cast<int16_t>(s.RGBC[0] << 4);
    const int16_t rt13 = s.RT[2], rt22 = s.RT[4];
    const int16_t rows[9] = {
        static_cast<int16_t>(-r), r, s.IR[0], rt13, rt13, rt13, rt22, rt22, rt22};
    std::copy(rows, rows + 9, m);
}

[[gnu::always_inline]] inline void mvmva(GTEState& s, uint32_t cmd) {
    static const int32_t kZeroVector[3] = {};
    Mode m = mode_of(cmd);
    int16_t mixed[9];
    const uint32_t msel = (cmd >> 17) & 3;
    if (msel == 3) garbage_matrix(s, mixed);
    const int16_t* mx[4] = {s.RT, s.LLM, s.LCM, mixed};
    const int32_t* tv[4] = {s.TR, s.BK, s.FC, kZeroVector};
    const int16_t* matrix = mx[msel];
    const uint32_t tsel = (cmd >> 13) & 3;
    uint32_t vsel = (cmd >> 15) & 3;
    GTEVector v = vsel < 3 ? s.V[vsel] : GTEVector{s.IR[1], s.IR[2], s.IR[3]};
    int64_t mac[3];
    for (int i = 0; i < 3; ++i) {
        const int16_t* row = &matrix[3 * i];
        if (tsel == 2) {
            // With the far colour the first column's sum only sets flags (its IR limit as if
            // lm were 0); the result is the other two columns without translation.
            const int64_t first = mac_step(
                s.FLAG, i + 1, static_cast<int64_t>(s.FC[i]) * 4096 + row[0] * int64_t{v.x});
            limit_ir(s.FLAG, i + 1, low32(first >> m.shift), -0x8000);
            const int64_t acc = mac_step(s.FLAG, i + 1, row[1] * int64_t{v.y});
            mac[i] = mac_step(s.FLAG, i + 1, acc + row[2] * int64_t{v.z}) >> m.shift;
        } else {
            mac[i] = mac_row(s.FLAG, i + 1, static_cast<int64_t>(tv[tsel][i]) * 4096, row, v.x, v.y,
                             v.z) >>
                     m.shift;
        }
    }
    set_macs_and_limit(s, mac, m.low);
}

[[gnu::always_inline]] inline void ncs(GTEState& s, uint32_t cmd) {
    nc_single(s, s.V[0], mode_of(cmd));
}

[[gnu::always_inline]] inline void nct(GTEState& s, uint32_t cmd) {
    Mode m = mode_of(cmd);
    for (int i = 0; i < 3; ++i)
        nc_single(s, s.V[i], m);
}

[[gnu::always_inline]] inline void nccs(GTEState& s, uint32_t cmd) {
    ncc_single(s, s.V[0], mode_of(cmd));
}

[[gnu::always_inline]] inline void ncct(GTEState& s, uint32_t cmd) {
    Mode m = mode_of(cmd);
    for (int i = 0; i < 3; ++i)
        ncc_single(s, s.V[i], m);
}

[[gnu::always_inline]] inline void ncds(GTEState& s, uint32_t cmd) {
    ncd_single(s, s.V[0], mode_of(cmd));
}

[[gnu::always_inline]] inline void ncdt(GTEState& s, uint32_t cmd) {
    Mode m = mode_of(cmd);
    for (int i = 0; i < 3; ++i)
        ncd_single(s, s.V[i], m);
}

[[gnu::always_inline]] inline void cc(GTEState& s, uint32_t cmd) {
    Mode m = mode_of(cmd);
    light_color(s, m);
    color_output(s, m);
}

[[gnu::always_inline]] inline void cdp(GTEState& s, uint32_t cmd) {
    Mode m = mode_of(cmd);
    light_color(s, m);
    fogged_color_output(s, m);
}

[[gnu::always_inline]] inline void dpcs(GTEState& s, uint32_t cmd) {
    depth_cue_color(s, s.RGBC, mode_of(cmd));
}

[[gnu::always_inline]] inline void dpct(GTEState& s, uint32_t cmd) {
    Mode m = mode_of(cmd);
    for (int pass = 0; pass < 3; ++pass) {
        const uint8_t head[3] = {s.RGB[0][0], s.RGB[0][1], s.RGB[0][2]};
        depth_cue_color(s, head, m);
    }
}

[[gnu::always_inline]] inline void dpcl(GTEState& s, uint32_t cmd) {
    fogged_color_output(s, mode_of(cmd));
}

[[gnu::always_inline]] inline void intpl(GTEState& s, uint32_t cmd) {
    const int64_t from[3] = {int64_t{s.IR[1]} << 12, int64_t{s.IR[2]} << 12,
                             int64_t{s.IR[3]} << 12};
    interpolate_to_far(s, from, mode_of(cmd));
    push_color_from_mac(s);
}

[[gnu::always_inline]] inline void gpf(GTEState& s, uint32_t cmd) {
    Mode m = mode_of(cmd);
    int64_t mac[3];
    for (int i = 0; i < 3; ++i)
        mac[i] = mac_step(s.FLAG, i + 1, static_cast<int64_t>(s.IR[i + 1]) * s.IR[0]) >> m.shift;
    set_macs_and_limit(s, mac, m.low);
    push_color_from_mac(s);
}

[[gnu::always_inline]] inline void gpl(GTEState& s, uint32_t cmd) {
    Mode m = mode_of(cmd);
    int64_t mac[3];
    for (int i = 0; i < 3; ++i)
        mac[i] = mac_step(s.FLAG, i + 1,
                          static_cast<int64_t>(s.MAC[i + 1]) * (int64_t{1} << m.shift) +
                              static_cast<int64_t>(s.IR[i + 1]) * s.IR[0]) >>
                 m.shift;
    set_macs_and_limit(s, mac, m.low);
    push_color_from_mac(s);
}

} // namespace

void gte_rtps(GTEState& s, uint32_t cmd) {
    with_flags<perspective_hooked<1>>(s, cmd);
}
void gte_rtpt(GTEState& s, uint32_t cmd) {
    with_flags<perspective_hooked<3>>(s, cmd);
}
void gte_nclip(GTEState& s, uint32_t cmd) {
    with_flags<nclip>(s, cmd);
}
void gte_op(GTEState& s, uint32_t cmd) {
    with_flags<outer_product>(s, cmd);
}
void gte_sqr(GTEState& s, uint32_t cmd) {
    with_flags<sqr>(s, cmd);
}
void gte_avsz3(GTEState& s, uint32_t cmd) {
    with_flags<avsz3>(s, cmd);
}
void gte_avsz4(GTEState& s, uint32_t cmd) {
    with_flags<avsz4>(s, cmd);
}
void gte_mvmva(GTEState& s, uint32_t cmd) {
    with_flags<mvmva>(s, cmd);
}
void gte_ncs(GTEState& s, uint32_t cmd) {
    with_flags<ncs>(s, cmd);
}
void gte_nct(GTEState& s, uint32_t cmd) {
    with_flags<nct>(s, cmd);
}
void gte_nccs(GTEState& s, uint32_t cmd) {
    with_flags<nccs>(s, cmd);
}
void gte_ncct(GTEState& s, uint32_t cmd) {
    with_flags<ncct>(s, cmd);
}
void gte_ncds(GTEState& s, uint32_t cmd) {
    with_flags<ncds>(s, cmd);
}
void gte_ncdt(GTEState& s, uint32_t cmd) {
    with_flags<ncdt>(s, cmd);
}
void gte_cc(GTEState& s, uint32_t cmd) {
    with_flags<cc>(s, cmd);
}
void gte_cdp(GTEState& s, uint32_t cmd) {
    with_flags<cdp>(s, cmd);
}
void gte_dpcs(GTEState& s, uint32_t cmd) {
    with_flags<dpcs>(s, cmd);
}
void gte_dpct(GTEState& s, uint32_t cmd) {
    with_flags<dpct>(s, cmd);
}
void gte_dpcl(GTEState& s, uint32_t cmd) {
    with_flags<dpcl>(s, cmd);
}
void gte_intpl(GTEState& s, uint32_t cmd) {
    with_flags<intpl>(s, cmd);
}
void gte_gpf(GTEState& s, uint32_t cmd) {
    with_flags<gpf>(s, cmd);
}
void gte_gpl(GTEState& s, uint32_t cmd) {
    with_flags<gpl>(s, cmd);
}

namespace {

// What each kind of operation reads and changes (gte_bank_copy.h).
constexpr unsigned kPerspective = kPartIr | kPartMac | kPartSxy | kPartSz;
constexpr unsigned kPerspectiveReads = kPartV | kPartRt | kPartProj;
constexpr unsigned kVector = kPartIr | kPartMac;
constexpr unsigned kColour = kPartIr | kPartMac | kPartRgb;
constexpr unsigned kColourReads = kPartV | kPartRgbc | kPartLight;
constexpr unsigned kAverageZ = kPartMac | kPartOtz;

// Tells the widescreen layer how many vertices a command projects (not while sandboxed).
[[gnu::always_inline]] inline void note_projection(int vertices) {
    if (!replay_sandbox_active()) g_gte_enhancement_hooks.ws.note_projection(vertices);
}

// Copies in what the operation reads and changes, runs it and writes the bank back. Fields
// outside Reads | Written stay unset, so Reads must name every part the operation reads.
template <void (*Operation)(GTEState&, uint32_t), unsigned Reads, unsigned Written>
[[gnu::always_inline]] inline void run_on_bank(CPUState* cpu, uint32_t cmd) {
    GTEState s;
    load_parts<Reads | Written>(s, cpu->cop2_data, cpu->cop2_ctrl);
    with_flags<Operation>(s, cmd);
    gte_write_back<Written>(s, cpu->cop2_data, cpu->cop2_ctrl);
}

// The command's latency starts once its results are in the bank.
[[gnu::always_inline]] inline void start_latency(CPUState* cpu, uint32_t cmd) {
    psx_gte_set_inline(cpu, PSX_GTE_LAT_M1[cmd & kCmdOpMask]);
}

// One function per operation, so that each gets the frame and registers it needs itself.
template <void (*Operation)(GTEState&, uint32_t), unsigned Reads, unsigned Written>
void run_command(CPUState* cpu, uint32_t cmd) {
    run_on_bank<Operation, Reads, Written>(cpu, cmd);
    start_latency(cpu, cmd);
}

// Out of line, so that the hook-free forms keep a frame of their own size.
template <int Vertices> [[gnu::noinline]] void run_hooked_perspective(CPUState* cpu, uint32_t cmd) {
    run_on_bank<perspective_hooked<Vertices>, kPerspectiveReads, kPerspective>(cpu, cmd);
}

// Whether every partial sum of a vertex transform stays inside 44 bits whatever the matrix and
// vector: the products add at most 3 * 2^30, so only a translation near the 32-bit limits can
// overflow.
[[gnu::always_inline]] inline bool translation_fits(const CPUState* cpu) {
    constexpr int64_t kSafe = (int64_t{1} << 31) - 3 * (int64_t{1} << 18);
    bool fits = true;
    for (int i = 0; i < 3; ++i) {
        const int64_t t = static_cast<int32_t>(cpu->cop2_ctrl[kCtlTR + i]);
        fits &= t > -kSafe && t < kSafe;
    }
    return fits;
}

// A perspective operation runs without its hooks, and without the 44-bit checks it cannot need,
// whenever no hook is on.
template <int Vertices> void run_perspective(CPUState* cpu, uint32_t cmd) {
    note_projection(Vertices);
    if (vertex_hook_on() || !translation_fits(cpu))
        run_hooked_perspective<Vertices>(cpu, cmd);
    else if (cmd & kCmdSf)
        run_on_bank<perspective_plain<Vertices, true>, kPerspectiveReads, kPerspective>(cpu, cmd);
    else
        run_on_bank<perspective_plain<Vertices, false>, kPerspectiveReads, kPerspective>(cpu, cmd);
    start_latency(cpu, cmd);
}

constexpr std::array<CommandRunner, 64> make_command_runners() {
    std::array<CommandRunner, 64> t{};
    t[kOpRTPS] = run_perspective<1>;
    t[kOpRTPT] = run_perspective<3>;
    t[kOpNCLIP] = run_command<nclip, kPartSxy, kPartMac>;
    t[kOpOP] = run_command<outer_product, kPartRt, kVector>;
    t[kOpSQR] = run_command<sqr, 0, kVector>;
    t[kOpMVMVA] = run_command<mvmva, kPartV | kPartRt | kPartLight | kPartRgbc, kVector>;
    t[kOpAVSZ3] = run_command<avsz3, kPartSz | kPartZsf, kAverageZ>;
    t[kOpAVSZ4] = run_command<avsz4, kPartSz | kPartZsf, kAverageZ>;
    t[kOpNCS] = run_command<ncs, kColourReads, kColour>;
    t[kOpNCT] = run_command<nct, kColourReads, kColour>;
    t[kOpNCCS] = run_command<nccs, kColourReads, kColour>;
    t[kOpNCCT] = run_command<ncct, kColourReads, kColour>;
    t[kOpNCDS] = run_command<ncds, kColourReads, kColour>;
    t[kOpNCDT] = run_command<ncdt, kColourReads, kColour>;
    t[kOpCC] = run_command<cc, kColourReads, kColour>;
    t[kOpCDP] = run_command<cdp, kColourReads, kColour>;
    t[kOpDPCS] = run_command<dpcs, kColourReads, kColour>;
    t[kOpDPCT] = run_command<dpct, kColourReads, kColour>;
    t[kOpDPCL] = run_command<dpcl, kColourReads, kColour>;
    t[kOpINTPL] = run_command<intpl, kColourReads, kColour>;
    t[kOpGPF] = run_command<gpf, kColourReads, kColour>;
    t[kOpGPL] = run_command<gpl, kColourReads, kColour>;
    return t;
}

} // namespace

constinit const std::array<CommandRunner, 64> kCommandRunners = make_command_runners();

} // namespace Corvane::GTE
