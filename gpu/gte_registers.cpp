// The COP2 bank's canonical form, the MFC2/MTC2/CFC2/CTC2 rules and the copy between the bank
// and the working record.
#include <cstring>

#include "gpu/gte.h"
#include "gpu/gte_internal.h"
#include "gpu/gte_state.h"
#include "gpu/pgxp.h"

namespace Corvane::GTE {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "bank pairs are copied as host halfwords");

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
int16_t low16(uint32_t w) {
    return static_cast<int16_t>(w);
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

// Four words of two entries each, then a fifth word with the ninth entry.
void load_matrix(int16_t* m, const uint32_t* w) {
    std::memcpy(m, w, 16);
    m[8] = low16(w[4]);
}
void store_matrix(const int16_t* m, uint32_t* w) {
    std::memcpy(w, m, 16);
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

// Straight-line: every MTC2 and CTC2 runs this first.
void canonicalize_bank(uint32_t* d, uint32_t* c) {
    static constexpr uint32_t kZextData[] = {kRegVZ0, kRegVZ1,     kRegVZ2,     kRegOTZ,
                                             kRegSZ0, kRegSZ0 + 1, kRegSZ0 + 2, kRegSZ3};
    static constexpr uint32_t kZextCtrl[] = {kCtlRT33, kCtlL33, kCtlLB3, kCtlH};
    static constexpr uint32_t kSextCtrl[] = {kCtlDQA, kCtlZSF3, kCtlZSF4};
    for (uint32_t n : kZextData)
        d[n] = zext16(d[n]);
    for (uint32_t n = kRegIR0; n <= kRegIR3; ++n)
        d[n] = sext16(d[n]);
    for (uint32_t n : kZextCtrl)
        c[n] = zext16(c[n]);
    for (uint32_t n : kSextCtrl)
        c[n] = sext16(c[n]);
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
    // Every field is filled, so the record needs no zeroing first. The bank's 16-bit pairs are
    // little-endian (low half first), exactly the field order of the record.
    for (int i = 0; i < 3; ++i) {
        std::memcpy(&s.V[i], &d[2 * i], 4);
        s.V[i].z = low16(d[2 * i + 1]);
    }
    std::memcpy(s.SXY, &d[kRegSXY0], 12);
    s.SXY[3] = s.SXY[2];
    for (int i = 0; i < 4; ++i)
        s.SZ[i] = static_cast<uint16_t>(d[kRegSZ0 + i]);
    std::memcpy(s.RGBC, &d[6], 4);
    std::memcpy(s.RGB, &d[20], 12);
    s.OTZ = static_cast<uint16_t>(d[kRegOTZ]);
    for (int i = 0; i < 4; ++i)
        s.IR[i] = low16(d[kRegIR0 + i]);
    std::memcpy(s.MAC, &d[24], 16);
    s.LZCS = static_cast<int32_t>(d[kRegLZCS]);
    s.LZCR = gte_leading_bit_count(d[kRegLZCS]);

    load_matrix(s.RT, c + 0);
    load_matrix(s.LLM, c + 8);
    load_matrix(s.LCM, c + 16);
    std::memcpy(s.TR, &c[5], 12);
    std::memcpy(s.BK, &c[13], 12);
    std::memcpy(s.FC, &c[21], 12);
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
        std::memcpy(&d[2 * i], &s.V[i], 4);
        d[2 * i + 1] = static_cast<uint16_t>(s.V[i].z);
    }
    std::memcpy(&d[6], s.RGBC, 4);
    d[kRegOTZ] = s.OTZ;
    for (int i = 0; i < 4; ++i)
        d[kRegIR0 + i] = static_cast<uint32_t>(static_cast<int32_t>(s.IR[i]));
    std::memcpy(&d[kRegSXY0], s.SXY, 16);
    for (int i = 0; i < 4; ++i)
        d[kRegSZ0 + i] = s.SZ[i];
    std::memcpy(&d[20], s.RGB, 12);
    d[kRegRES1] = 0;
    std::memcpy(&d[24], s.MAC, 16);
    d[kRegIRGB] = d[kRegORGB] = gte_pack_ir_color(s.IR[1], s.IR[2], s.IR[3]);
    d[kRegLZCS] = static_cast<uint32_t>(s.LZCS);
    d[kRegLZCR] = static_cast<uint32_t>(s.LZCR);

    store_matrix(s.RT, c + 0);
    store_matrix(s.LLM, c + 8);
    store_matrix(s.LCM, c + 16);
    std::memcpy(&c[5], s.TR, 12);
    std::memcpy(&c[13], s.BK, 12);
    std::memcpy(&c[21], s.FC, 12);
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
