// The GTE operations over the working record, built from a few shared stages. Products are
// formed in 64 bits; MAC registers keep the low 32 bits.
#include "gpu/gte_divide.h"
#include "gpu/gte_internal.h"
#include "gpu/gte_state.h"
#include "gpu/pgxp.h"
#include "gpu/widescreen.h"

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

// Shift and lower limit selected by the command's sf and lm bits.
struct Mode {
    int shift;
    int32_t low;
};
Mode mode_of(uint32_t cmd) {
    return Mode{(cmd & kCmdSf) ? 12 : 0, (cmd & kCmdLm) ? 0 : -0x8000};
}

int32_t low32(int64_t v) {
    return static_cast<int32_t>(v);
}

int16_t limit_ir(GTEState& s, int i, int32_t v, int32_t low) {
    if (v < low) {
        s.FLAG |= kFlagIr(i);
        return static_cast<int16_t>(low);
    }
    if (v > 0x7FFF) {
        s.FLAG |= kFlagIr(i);
        return 0x7FFF;
    }
    return static_cast<int16_t>(v);
}

void set_mac0(GTEState& s, int64_t v) {
    if (v > 0x7FFFFFFFLL)
        s.FLAG |= kFlagMac0Pos;
    else if (v < -0x80000000LL)
        s.FLAG |= kFlagMac0Neg;
    s.MAC[0] = low32(v);
}

// The three MACs are computed before any IR changes: later rows read the old IRs.
void set_macs_and_limit(GTEState& s, const int64_t (&mac)[3], int32_t low) {
    for (int i = 0; i < 3; ++i)
        s.MAC[i + 1] = low32(mac[i]);
    for (int i = 0; i < 3; ++i)
        s.IR[i + 1] = limit_ir(s, i + 1, s.MAC[i + 1], low);
}

int64_t dot3(const int16_t* row, int64_t x, int64_t y, int64_t z) {
    return row[0] * x + row[1] * y + row[2] * z;
}

void light_transform(GTEState& s, const GTEVector& v, int32_t low) {
    int64_t mac[3];
    for (int i = 0; i < 3; ++i)
        mac[i] = dot3(&s.LLM[3 * i], v.x, v.y, v.z) >> 12;
    set_macs_and_limit(s, mac, low);
}

void light_color(GTEState& s, int32_t low) {
    int64_t mac[3];
    for (int i = 0; i < 3; ++i)
        mac[i] = (static_cast<int64_t>(s.BK[i]) * 4096 +
                  dot3(&s.LCM[3 * i], s.IR[1], s.IR[2], s.IR[3])) >>
                 12;
    set_macs_and_limit(s, mac, low);
}

void depth_cue_from_ir(GTEState& s, Mode m) {
    int64_t mac[3];
    for (int i = 0; i < 3; ++i) {
        int64_t ir = s.IR[i + 1];
        int32_t t = low32((static_cast<int64_t>(s.FC[i]) * 4096 - ir * 4096) >> m.shift);
        int64_t tl = limit_ir(s, i + 1, t, -0x8000);
        mac[i] = (ir * 4096 + tl * s.IR[0]) >> m.shift;
    }
    set_macs_and_limit(s, mac, m.low);
}

void push_color_from_mac(GTEState& s) {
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

// MACi = Ci * IRi >> 8, limited below only (the product cannot exceed the upper limit).
void scale_ir_by_color(GTEState& s, int32_t low) {
    for (int i = 0; i < 3; ++i) {
        s.MAC[i + 1] = low32((static_cast<int64_t>(s.RGBC[i]) * s.IR[i + 1]) >> 8);
        int32_t v = s.MAC[i + 1];
        if (v < low) {
            s.FLAG |= kFlagIr(i + 1);
            v = low;
        }
        s.IR[i + 1] = static_cast<int16_t>(v);
    }
}

void color_output(GTEState& s, int32_t low) {
    scale_ir_by_color(s, low);
    push_color_from_mac(s);
}

// The perspective transform of one vertex in three stages, so that RTPT can run its three
// divisions side by side; the results are those of running the vertices in turn.
struct Projected {
    int16_t ir1, ir2;
    uint16_t sz3;
};

// Rotation and translation: MAC1-3, IR1-3 and the Z FIFO.
Projected transform_vertex(GTEState& s, const GTEVector& v, Mode m) {
    int64_t sum[3];
    for (int i = 0; i < 3; ++i)
        sum[i] = static_cast<int64_t>(s.TR[i]) * 4096 + dot3(&s.RT[3 * i], v.x, v.y, v.z);
    for (int i = 0; i < 3; ++i)
        s.MAC[i + 1] = low32(sum[i] >> m.shift);
    s.IR[1] = limit_ir(s, 1, s.MAC[1], m.low);
    s.IR[2] = limit_ir(s, 2, s.MAC[2], m.low);
    // IR3 is clamped silently; its flag follows the depth (sum >> 12) whatever sf and lm say.
    int32_t mac3 = s.MAC[3];
    s.IR[3] = static_cast<int16_t>(mac3 < m.low ? m.low : mac3 > 0x7FFF ? 0x7FFF : mac3);
    int64_t depth = sum[2] >> 12;
    if (depth < -0x8000 || depth > 0x7FFF) s.FLAG |= kFlagIr(3);

    s.SZ[0] = s.SZ[1];
    s.SZ[1] = s.SZ[2];
    s.SZ[2] = s.SZ[3];
    if (depth < 0 || depth > 0xFFFF) {
        s.FLAG |= kFlagSzOtz;
        depth = depth < 0 ? 0 : 0xFFFF;
    }
    s.SZ[3] = static_cast<uint16_t>(depth);
    return Projected{s.IR[1], s.IR[2], s.SZ[3]};
}

int64_t divide_vertex(GTEState& s, const Projected& pv) {
    bool overflow = false;
    int64_t q = divide_h_by_sz3(s.H, pv.sz3, &overflow);
    if (overflow) s.FLAG |= kFlagDivide;
    return q;
}

// Screen position from the quotient: the XY FIFO, and the precise position for the hooks.
void place_vertex(GTEState& s, const Projected& pv, int64_t q) {
    int64_t p = pv.ir1 * q;
    if (s_ws_projection_hooks) p = ws_project_x(p, pv.sz3);
    int64_t x = p + s.OFX;
    int64_t y = q * pv.ir2 + s.OFY;
    auto screen = [&s](int64_t v, uint32_t flag) -> int16_t {
        int64_t c = v >> 16;
        if (c < -0x400 || c > 0x3FF) {
            s.FLAG |= flag;
            c = c < 0 ? -0x400 : 0x3FF;
        }
        return static_cast<int16_t>(c);
    };
    int16_t sx = screen(x, kFlagSx2);
    int16_t sy = screen(y, kFlagSy2);
    s.SXY[0] = s.SXY[1];
    s.SXY[1] = s.SXY[2];
    const GTEScreenXY pushed{sx, sy}; // stored from registers: no narrow store is read back
    s.SXY[2] = pushed;
    s.SXY[3] = pushed;

    if (!replay_sandbox_active()) {
        uint32_t packed =
            static_cast<uint16_t>(sx) | static_cast<uint32_t>(static_cast<uint16_t>(sy)) << 16;
        if (g_pgxp_active)
            pgxp_gte_push_sxy(low32(x), low32(y), static_cast<int16_t>(pv.sz3), packed);
        if (s_geom_recording) geometry_record(sx, sy, low32(x), low32(y));
    }
}

// Depth cue of the last vertex: MAC0 and IR0.
void depth_cue_vertex(GTEState& s, int64_t q) {
    int64_t mac0 = q * s.DQA + s.DQB;
    set_mac0(s, mac0);
    int64_t ir0 = mac0 >> 12;
    if (ir0 < 0 || ir0 > 0x1000) {
        s.FLAG |= kFlagIr0;
        ir0 = ir0 < 0 ? 0 : 0x1000;
    }
    s.IR[0] = static_cast<int16_t>(ir0);
}

void avsz(GTEState& s, int64_t scale, int64_t sum) {
    int64_t p = scale * sum;
    set_mac0(s, p);
    int64_t otz = p >> 12;
    if (otz < 0 || otz > 0xFFFF) {
        s.FLAG |= kFlagSzOtz;
        otz = otz < 0 ? 0 : 0xFFFF;
    }
    s.OTZ = static_cast<uint16_t>(otz);
}

void nc_single(GTEState& s, const GTEVector& v, Mode m) {
    light_transform(s, v, m.low);
    light_color(s, m.low);
    push_color_from_mac(s);
}

void ncc_single(GTEState& s, const GTEVector& v, Mode m) {
    light_transform(s, v, m.low);
    light_color(s, m.low);
    color_output(s, m.low);
}

void ncd_single(GTEState& s, const GTEVector& v, Mode m) {
    light_transform(s, v, m.low);
    light_color(s, m.low);
    depth_cue_from_ir(s, m);
    color_output(s, m.low);
}

void set_ir_from_color(GTEState& s, const uint8_t* c) {
    for (int i = 0; i < 3; ++i)
        s.IR[i + 1] = static_cast<int16_t>(c[i] << 4);
}

// Every operation starts from a clear FLAG and ends with its error summary bit.
struct FlagScope {
    GTEState& s;
    explicit FlagScope(GTEState& st) : s(st) { s.FLAG = 0; }
    ~FlagScope() {
        if (s.FLAG & kFlagErrorMask) s.FLAG |= kFlagError;
    }
};

} // namespace

void gte_rtps(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    const Projected pv = transform_vertex(s, s.V[0], mode_of(cmd));
    const int64_t q = divide_vertex(s, pv);
    place_vertex(s, pv, q);
    depth_cue_vertex(s, q);
}

void gte_rtpt(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    const Mode m = mode_of(cmd);
    Projected pv[3];
    int64_t q[3];
    for (int i = 0; i < 3; ++i)
        pv[i] = transform_vertex(s, s.V[i], m);
    for (int i = 0; i < 3; ++i)
        q[i] = divide_vertex(s, pv[i]);
    for (int i = 0; i < 3; ++i)
        place_vertex(s, pv[i], q[i]);
    depth_cue_vertex(s, q[2]);
}

void gte_nclip(GTEState& s, uint32_t) {
    FlagScope flags(s);
    int64_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = s.SXY[i].x;
        y[i] = s.SXY[i].y;
    }
    if (gpu_ws_precise_nclip_enabled()) {
        int32_t px[3], py[3];
        bool all = true;
        for (uint32_t i = 0; i < 3 && all; ++i)
            all = pgxp_get_gte_sxy(i, &px[i], &py[i]) != 0;
        if (all) {
            for (int i = 0; i < 3; ++i) {
                x[i] = px[i] >> 16;
                y[i] = py[i] >> 16;
            }
        }
    }
    set_mac0(s, x[0] * y[1] + x[1] * y[2] + x[2] * y[0] - x[0] * y[2] - x[1] * y[0] - x[2] * y[1]);
}

void gte_op(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    Mode m = mode_of(cmd);
    int64_t d1 = s.RT[0], d2 = s.RT[4], d3 = s.RT[8];
    int64_t ir1 = s.IR[1], ir2 = s.IR[2], ir3 = s.IR[3];
    int64_t mac[3] = {(d2 * ir3 - d3 * ir2) >> m.shift, (d3 * ir1 - d1 * ir3) >> m.shift,
                      (d1 * ir2 - d2 * ir1) >> m.shift};
    set_macs_and_limit(s, mac, m.low);
}

void gte_sqr(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    Mode m = mode_of(cmd);
    int64_t mac[3];
    for (int i = 0; i < 3; ++i)
        mac[i] = (static_cast<int64_t>(s.IR[i + 1]) * s.IR[i + 1]) >> m.shift;
    set_macs_and_limit(s, mac, m.low);
}

void gte_avsz3(GTEState& s, uint32_t) {
    FlagScope flags(s);
    avsz(s, s.ZSF3, static_cast<int64_t>(s.SZ[1]) + s.SZ[2] + s.SZ[3]);
}

void gte_avsz4(GTEState& s, uint32_t) {
    FlagScope flags(s);
    avsz(s, s.ZSF4, static_cast<int64_t>(s.SZ[0]) + s.SZ[1] + s.SZ[2] + s.SZ[3]);
}

void gte_mvmva(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    static const int16_t kZeroMatrix[9] = {};
    static const int32_t kZeroVector[3] = {};
    Mode m = mode_of(cmd);
    const int16_t* mx[4] = {s.RT, s.LLM, s.LCM, kZeroMatrix};
    const int32_t* tv[4] = {s.TR, s.BK, s.FC, kZeroVector};
    const int16_t* matrix = mx[(cmd >> 17) & 3];
    const int32_t* trans = tv[(cmd >> 13) & 3];
    uint32_t vsel = (cmd >> 15) & 3;
    GTEVector v = vsel < 3 ? s.V[vsel] : GTEVector{s.IR[1], s.IR[2], s.IR[3]};
    int64_t mac[3];
    for (int i = 0; i < 3; ++i) {
        int64_t r = (static_cast<int64_t>(trans[i]) * 4096 + dot3(&matrix[3 * i], v.x, v.y, v.z)) >>
                    m.shift;
        if (r > 0x7FFFFFFFFLL)
            s.FLAG |= kFlagMacPos(i + 1);
        else if (r < -0x800000000LL)
            s.FLAG |= kFlagMacNeg(i + 1);
        mac[i] = r;
    }
    set_macs_and_limit(s, mac, m.low);
}

void gte_ncs(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    nc_single(s, s.V[0], mode_of(cmd));
}

void gte_nct(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    Mode m = mode_of(cmd);
    for (int i = 0; i < 3; ++i)
        nc_single(s, s.V[i], m);
}

void gte_nccs(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    ncc_single(s, s.V[0], mode_of(cmd));
}

void gte_ncct(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    Mode m = mode_of(cmd);
    for (int i = 0; i < 3; ++i)
        ncc_single(s, s.V[i], m);
}

void gte_ncds(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    ncd_single(s, s.V[0], mode_of(cmd));
}

void gte_ncdt(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    Mode m = mode_of(cmd);
    for (int i = 0; i < 3; ++i)
        ncd_single(s, s.V[i], m);
}

void gte_cc(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    Mode m = mode_of(cmd);
    light_color(s, m.low);
    color_output(s, m.low);
}

void gte_cdp(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    Mode m = mode_of(cmd);
    light_color(s, m.low);
    depth_cue_from_ir(s, m);
    color_output(s, m.low);
}

void gte_dpcs(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    set_ir_from_color(s, s.RGBC);
    depth_cue_from_ir(s, mode_of(cmd));
    push_color_from_mac(s);
}

void gte_dpct(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    Mode m = mode_of(cmd);
    for (int pass = 0; pass < 3; ++pass) {
        set_ir_from_color(s, s.RGB[0]);
        depth_cue_from_ir(s, m);
        push_color_from_mac(s);
    }
}

void gte_dpcl(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    Mode m = mode_of(cmd);
    scale_ir_by_color(s, m.low);
    depth_cue_from_ir(s, m);
    push_color_from_mac(s);
}

void gte_intpl(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    depth_cue_from_ir(s, mode_of(cmd));
    push_color_from_mac(s);
}

void gte_gpf(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    Mode m = mode_of(cmd);
    int64_t mac[3];
    for (int i = 0; i < 3; ++i)
        mac[i] = (static_cast<int64_t>(s.IR[i + 1]) * s.IR[0]) >> m.shift;
    set_macs_and_limit(s, mac, m.low);
    push_color_from_mac(s);
}

void gte_gpl(GTEState& s, uint32_t cmd) {
    FlagScope flags(s);
    Mode m = mode_of(cmd);
    int64_t mac[3];
    for (int i = 0; i < 3; ++i)
        mac[i] = (static_cast<int64_t>(s.MAC[i + 1]) * (int64_t{1} << m.shift) +
                  static_cast<int64_t>(s.IR[i + 1]) * s.IR[0]) >>
                 m.shift;
    set_macs_and_limit(s, mac, m.low);
    push_color_from_mac(s);
}

GTEOperation gte_operation_for(uint32_t op) {
    switch (op & kCmdOpMask) {
    case kOpRTPS:
        return gte_rtps;
    case kOpNCLIP:
        return gte_nclip;
    case kOpOP:
        return gte_op;
    case kOpDPCS:
        return gte_dpcs;
    case kOpINTPL:
        return gte_intpl;
    case kOpMVMVA:
        return gte_mvmva;
    case kOpNCDS:
        return gte_ncds;
    case kOpCDP:
        return gte_cdp;
    case kOpNCDT:
        return gte_ncdt;
    case kOpNCCS:
        return gte_nccs;
    case kOpCC:
        return gte_cc;
    case kOpNCS:
        return gte_ncs;
    case kOpNCT:
        return gte_nct;
    case kOpSQR:
        return gte_sqr;
    case kOpDPCL:
        return gte_dpcl;
    case kOpDPCT:
        return gte_dpct;
    case kOpAVSZ3:
        return gte_avsz3;
    case kOpAVSZ4:
        return gte_avsz4;
    case kOpRTPT:
        return gte_rtpt;
    case kOpGPF:
        return gte_gpf;
    case kOpGPL:
        return gte_gpl;
    case kOpNCCT:
        return gte_ncct;
    default:
        return nullptr;
    }
}

} // namespace Corvane::GTE
