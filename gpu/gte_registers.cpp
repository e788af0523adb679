// The COP2 bank's canonical form, the MFC2/MTC2/CFC2/CTC2 rules and the copy between the bank
// and the working record.
#include "gpu/gte.h"
#include "gpu/gte_internal.h"
#include "gpu/gte_state.h"
#include "gpu/pgxp.h"

namespace Corvane::GTE {
namespace {

enum : uint32_t {
    kRegVZ0 = 1,
    kRegVZ1 = 3,
    kRegVZ2 = 5,
    kRegOTZ = 7,
    kRegIR0 = 8,
    kRegIR1 = 9,
    kRegIR3 = 11,
    kRegSXY0 = 12,
    kRegSXY1 = 13,
    kRegSXY2 = 14,
    kRegSXYP = 15,
    kRegSZ0 = 16,
    kRegSZ3 = 19,
    kRegRES1 = 23,
    kRegIRGB = 28,
    kRegORGB = 29,
    kRegLZCS = 30,
    kRegLZCR = 31,
};

enum : uint32_t {
    kCtlRT33 = 4,
    kCtlL33 = 12,
    kCtlLB3 = 20,
    kCtlH = 26,
    kCtlDQA = 27,
    kCtlZSF3 = 29,
    kCtlZSF4 = 30,
    kCtlFLAG = 31,
};

constexpr uint32_t kCtrlFlagWritable = 0x7FFFF000;

uint32_t zext16(uint32_t v) {
    return v & 0xFFFF;
}
uint32_t sext16(uint32_t v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
}
uint32_t pack_pair(int16_t lo, int16_t hi) {
    return static_cast<uint16_t>(lo) | static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16;
}
int16_t low16(uint32_t w) {
    return static_cast<int16_t>(w);
}
int16_t high16(uint32_t w) {
    return static_cast<int16_t>(w >> 16);
}

bool is_zext_data(uint32_t n) {
    return n == kRegVZ0 || n == kRegVZ1 || n == kRegVZ2 || n == kRegOTZ ||
           (n >= kRegSZ0 && n <= kRegSZ3);
}
bool is_sext_data(uint32_t n) {
    return n >= kRegIR0 && n <= kRegIR3;
}
bool is_zext_ctrl(uint32_t n) {
    return n == kCtlRT33 || n == kCtlL33 || n == kCtlLB3 || n == kCtlH;
}
bool is_sext_ctrl(uint32_t n) {
    return n == kCtlDQA || n == kCtlZSF3 || n == kCtlZSF4;
}

uint32_t packed_ir_color_of_bank(const uint32_t* d) {
    return gte_pack_ir_color(static_cast<int16_t>(d[kRegIR1]), static_cast<int16_t>(d[kRegIR1 + 1]),
                             static_cast<int16_t>(d[kRegIR3]));
}

// Three consecutive matrices words of 2 entries and a fifth word with the ninth entry.
void load_matrix(int16_t* m, const uint32_t* w) {
    for (int i = 0; i < 4; ++i) {
        m[2 * i] = low16(w[i]);
        m[2 * i + 1] = high16(w[i]);
    }
    m[8] = low16(w[4]);
}
void store_matrix(const int16_t* m, uint32_t* w) {
    for (int i = 0; i < 4; ++i)
        w[i] = pack_pair(m[2 * i], m[2 * i + 1]);
    w[4] = static_cast<uint16_t>(m[8]);
}

} // namespace

uint32_t gte_pack_ir_color(int32_t ir1, int32_t ir2, int32_t ir3) {
    auto component = [](int32_t ir) -> uint32_t {
        int32_t c = ir >> 7;
        return c < 0 ? 0 : c > 31 ? 31 : static_cast<uint32_t>(c);
    };
    return component(ir1) | component(ir2) << 5 | component(ir3) << 10;
}

int32_t gte_leading_bit_count(uint32_t w) {
    uint32_t v = (w & 0x80000000u) ? ~w : w;
    return v == 0 ? 32 : __builtin_clz(v);
}

void canonicalize_bank(uint32_t* d, uint32_t* c) {
    for (uint32_t n = 0; n < 32; ++n) {
        if (is_zext_data(n))
            d[n] = zext16(d[n]);
        else if (is_sext_data(n))
            d[n] = sext16(d[n]);
        if (is_zext_ctrl(n))
            c[n] = zext16(c[n]);
        else if (is_sext_ctrl(n))
            c[n] = sext16(c[n]);
    }
    d[kRegSXYP] = d[kRegSXY2];
    d[kRegRES1] = 0;
    d[kRegIRGB] = d[kRegORGB] = packed_ir_color_of_bank(d);
    d[kRegLZCR] = static_cast<uint32_t>(gte_leading_bit_count(d[kRegLZCS]));
}

uint32_t read_data_bank(const uint32_t* d, uint32_t n) {
    n &= 0xFF;
    if (n > 31) return 0;
    if (is_zext_data(n)) return zext16(d[n]);
    if (is_sext_data(n)) return sext16(d[n]);
    switch (n) {
    case kRegSXYP:
        return d[kRegSXY2];
    case kRegRES1:
        return 0;
    case kRegIRGB:
    case kRegORGB:
        return packed_ir_color_of_bank(d);
    case kRegLZCR:
        return static_cast<uint32_t>(gte_leading_bit_count(d[kRegLZCS]));
    default:
        return d[n];
    }
}

uint32_t read_ctrl_bank(const uint32_t* c, uint32_t n) {
    if (n > 31) return 0;
    if (is_zext_ctrl(n)) return zext16(c[n]);
    if (is_sext_ctrl(n)) return sext16(c[n]);
    return c[n];
}

void write_data_bank(uint32_t* d, uint32_t* c, uint32_t n, uint32_t v, bool notify) {
    if (n > 31) return;
    canonicalize_bank(d, c);
    if (is_zext_data(n)) {
        d[n] = zext16(v);
        return;
    }
    switch (n) {
    case kRegIR0:
        d[n] = sext16(v);
        return;
    case kRegIR1:
    case kRegIR1 + 1:
    case kRegIR3:
        d[n] = sext16(v);
        d[kRegIRGB] = d[kRegORGB] = packed_ir_color_of_bank(d);
        return;
    case kRegSXY0:
    case kRegSXY1:
        d[n] = v;
        if (notify) pgxp_gte_reg_written(n, v);
        return;
    case kRegSXYP:
        d[kRegSXY0] = d[kRegSXY1];
        d[kRegSXY1] = d[kRegSXY2];
        [[fallthrough]];
    case kRegSXY2:
        d[kRegSXY2] = d[kRegSXYP] = v;
        if (notify) {
            pgxp_gte_reg_written(kRegSXY2, v);
            pgxp_gte_reg_written(kRegSXYP, v);
        }
        return;
    case kRegRES1:
        d[n] = 0;
        return;
    case kRegIRGB:
        d[kRegIR1] = (v & 0x1F) << 7;
        d[kRegIR1 + 1] = ((v >> 5) & 0x1F) << 7;
        d[kRegIR3] = ((v >> 10) & 0x1F) << 7;
        d[kRegIRGB] = d[kRegORGB] = v & 0x7FFF;
        return;
    case kRegORGB:
        d[kRegIRGB] = d[kRegORGB] = packed_ir_color_of_bank(d);
        return;
    case kRegLZCS:
        d[n] = v;
        d[kRegLZCR] = static_cast<uint32_t>(gte_leading_bit_count(v));
        return;
    case kRegLZCR:
        d[n] = static_cast<uint32_t>(gte_leading_bit_count(d[kRegLZCS]));
        return;
    default:
        d[n] = v;
        return;
    }
}

void write_ctrl_bank(uint32_t* d, uint32_t* c, uint32_t n, uint32_t v) {
    if (n > 31) return;
    canonicalize_bank(d, c);
    if (is_zext_ctrl(n))
        c[n] = zext16(v);
    else if (is_sext_ctrl(n))
        c[n] = sext16(v);
    else if (n == kCtlFLAG)
        c[n] = v & kCtrlFlagWritable;
    else
        c[n] = v;
}

void gte_load_state(GTEState& s, const uint32_t* d, const uint32_t* c) {
    s = GTEState{};
    for (int i = 0; i < 3; ++i) {
        s.V[i].x = low16(d[2 * i]);
        s.V[i].y = high16(d[2 * i]);
        s.V[i].z = low16(d[2 * i + 1]);
    }
    for (int i = 0; i < 3; ++i) {
        s.SXY[i].x = low16(d[kRegSXY0 + i]);
        s.SXY[i].y = high16(d[kRegSXY0 + i]);
    }
    s.SXY[3] = s.SXY[2];
    for (int i = 0; i < 4; ++i)
        s.SZ[i] = static_cast<uint16_t>(d[kRegSZ0 + i]);
    for (int b = 0; b < 4; ++b)
        s.RGBC[b] = static_cast<uint8_t>(d[6] >> (8 * b));
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b)
            s.RGB[i][b] = static_cast<uint8_t>(d[20 + i] >> (8 * b));
    s.OTZ = static_cast<uint16_t>(d[kRegOTZ]);
    for (int i = 0; i < 4; ++i)
        s.IR[i] = low16(d[kRegIR0 + i]);
    for (int i = 0; i < 4; ++i)
        s.MAC[i] = static_cast<int32_t>(d[24 + i]);
    s.LZCS = static_cast<int32_t>(d[kRegLZCS]);
    s.LZCR = gte_leading_bit_count(d[kRegLZCS]);

    load_matrix(s.RT, c + 0);
    load_matrix(s.LLM, c + 8);
    load_matrix(s.LCM, c + 16);
    for (int i = 0; i < 3; ++i) {
        s.TR[i] = static_cast<int32_t>(c[5 + i]);
        s.BK[i] = static_cast<int32_t>(c[13 + i]);
        s.FC[i] = static_cast<int32_t>(c[21 + i]);
    }
    s.OFX = static_cast<int32_t>(c[24]);
    s.OFY = static_cast<int32_t>(c[25]);
    s.H = static_cast<uint16_t>(c[kCtlH]);
    s.DQA = low16(c[kCtlDQA]);
    s.DQB = static_cast<int32_t>(c[28]);
    s.ZSF3 = low16(c[kCtlZSF3]);
    s.ZSF4 = low16(c[kCtlZSF4]);
    s.FLAG = c[kCtlFLAG] & kCtrlFlagWritable;
}

void gte_store_state(const GTEState& s, uint32_t* d, uint32_t* c) {
    for (int i = 0; i < 3; ++i) {
        d[2 * i] = pack_pair(s.V[i].x, s.V[i].y);
        d[2 * i + 1] = static_cast<uint16_t>(s.V[i].z);
    }
    d[6] = static_cast<uint32_t>(s.RGBC[0]) | static_cast<uint32_t>(s.RGBC[1]) << 8 |
           static_cast<uint32_t>(s.RGBC[2]) << 16 | static_cast<uint32_t>(s.RGBC[3]) << 24;
    d[kRegOTZ] = s.OTZ;
    for (int i = 0; i < 4; ++i)
        d[kRegIR0 + i] = static_cast<uint32_t>(static_cast<int32_t>(s.IR[i]));
    for (int i = 0; i < 4; ++i)
        d[kRegSXY0 + i] = pack_pair(s.SXY[i].x, s.SXY[i].y);
    for (int i = 0; i < 4; ++i)
        d[kRegSZ0 + i] = s.SZ[i];
    for (int i = 0; i < 3; ++i)
        d[20 + i] = static_cast<uint32_t>(s.RGB[i][0]) | static_cast<uint32_t>(s.RGB[i][1]) << 8 |
                    static_cast<uint32_t>(s.RGB[i][2]) << 16 |
                    static_cast<uint32_t>(s.RGB[i][3]) << 24;
    d[kRegRES1] = 0;
    for (int i = 0; i < 4; ++i)
        d[24 + i] = static_cast<uint32_t>(s.MAC[i]);
    d[kRegIRGB] = d[kRegORGB] = gte_pack_ir_color(s.IR[1], s.IR[2], s.IR[3]);
    d[kRegLZCS] = static_cast<uint32_t>(s.LZCS);
    d[kRegLZCR] = static_cast<uint32_t>(s.LZCR);

    store_matrix(s.RT, c + 0);
    store_matrix(s.LLM, c + 8);
    store_matrix(s.LCM, c + 16);
    for (int i = 0; i < 3; ++i) {
        c[5 + i] = static_cast<uint32_t>(s.TR[i]);
        c[13 + i] = static_cast<uint32_t>(s.BK[i]);
        c[21 + i] = static_cast<uint32_t>(s.FC[i]);
    }
    c[24] = static_cast<uint32_t>(s.OFX);
    c[25] = static_cast<uint32_t>(s.OFY);
    c[kCtlH] = s.H;
    c[kCtlDQA] = static_cast<uint32_t>(static_cast<int32_t>(s.DQA));
    c[28] = static_cast<uint32_t>(s.DQB);
    c[kCtlZSF3] = static_cast<uint32_t>(static_cast<int32_t>(s.ZSF3));
    c[kCtlZSF4] = static_cast<uint32_t>(static_cast<int32_t>(s.ZSF4));
    c[kCtlFLAG] = s.FLAG;
}

// The standalone accessors go through a scratch bank so that one set of rules serves both.
uint32_t gte_mfc2(const GTEState& s, uint32_t reg) {
    uint32_t d[32], c[32];
    gte_store_state(s, d, c);
    return read_data_bank(d, reg);
}

void gte_mtc2(GTEState& s, uint32_t reg, uint32_t value) {
    uint32_t d[32], c[32];
    gte_store_state(s, d, c);
    write_data_bank(d, c, reg, value, false);
    uint32_t flag = s.FLAG;
    gte_load_state(s, d, c);
    s.FLAG = flag;
}

uint32_t gte_cfc2(const GTEState& s, uint32_t reg) {
    uint32_t d[32], c[32];
    gte_store_state(s, d, c);
    return read_ctrl_bank(c, reg);
}

void gte_ctc2(GTEState& s, uint32_t reg, uint32_t value) {
    uint32_t d[32], c[32];
    gte_store_state(s, d, c);
    write_ctrl_bank(d, c, reg, value);
    gte_load_state(s, d, c);
    s.FLAG = c[kCtlFLAG];
}

} // namespace Corvane::GTE

using namespace Corvane::GTE;

extern "C" uint32_t gte_read_data(CPUState* cpu, uint32_t reg) {
    return read_data_bank(cpu->cop2_data, reg);
}

extern "C" uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) {
    return read_ctrl_bank(cpu->cop2_ctrl, reg);
}

extern "C" void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value) {
    write_data_bank(cpu->cop2_data, cpu->cop2_ctrl, reg, value, !replay_sandbox_active());
}

extern "C" void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value) {
    write_ctrl_bank(cpu->cop2_data, cpu->cop2_ctrl, reg, value);
}

extern "C" void gte_canonicalize_cpu_state(CPUState* cpu) {
    canonicalize_bank(cpu->cop2_data, cpu->cop2_ctrl);
    pgxp_invalidate_all();
    geometry_timeline_invalidate();
}
