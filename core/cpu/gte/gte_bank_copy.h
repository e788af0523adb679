#pragma once
// The COP2 bank's canonical form and the copy between the bank and the working record. Inline:
// a command's copy-in, operation and write-back compile into one function, so the record lives
// in host registers and only the fields the operation uses are ever read.
#include <cstdint>
#include <cstring>

#include "core/cpu/gte/gte_state.h"

namespace Corvane::GTE {

enum : uint32_t {
    kRegVZ0 = 1,
    kRegVZ1 = 3,
    kRegVZ2 = 5,
    kRegRGBC = 6,
    kRegOTZ = 7,
    kRegIR0 = 8,
    kRegIR1 = 9,
    kRegIR2 = 10,
    kRegIR3 = 11,
    kRegSXY0 = 12,
    kRegSXY1 = 13,
    kRegSXY2 = 14,
    kRegSXYP = 15,
    kRegSZ0 = 16,
    kRegSZ3 = 19,
    kRegRGB0 = 20,
    kRegRES1 = 23,
    kRegMAC0 = 24,
    kRegIRGB = 28,
    kRegORGB = 29,
    kRegLZCS = 30,
    kRegLZCR = 31,
};

enum : uint32_t {
    kCtlRT33 = 4,
    kCtlTR = 5,
    kCtlL33 = 12,
    kCtlBK = 13,
    kCtlLB3 = 20,
    kCtlFC = 21,
    kCtlOFX = 24,
    kCtlOFY = 25,
    kCtlH = 26,
    kCtlDQA = 27,
    kCtlDQB = 28,
    kCtlZSF3 = 29,
    kCtlZSF4 = 30,
    kCtlFLAG = 31,
};

constexpr uint32_t kCtrlFlagWritable = 0x7FFFF000;

// Parts of the bank a command copies in. The first six are the groups an operation may change;
// the write-back copies those out and only canonicalises every other word where it stands.
enum BankPart : unsigned {
    kPartIr = 1u << 0,  // IR0-IR3, and IRGB/ORGB that follow them
    kPartMac = 1u << 1, // MAC0-MAC3
    kPartSxy = 1u << 2, // SXY0-SXY2, SXYP
    kPartSz = 1u << 3,  // SZ0-SZ3
    kPartRgb = 1u << 4, // RGB0-RGB2
    kPartOtz = 1u << 5, // OTZ
    kPartsWritable = 0x3F,
    kPartV = 1u << 6,      // V0-V2
    kPartRgbc = 1u << 7,   // RGBC
    kPartLzc = 1u << 8,    // LZCS, LZCR
    kPartRt = 1u << 9,     // RT, TR
    kPartLight = 1u << 10, // LLM, BK, LCM, FC
    kPartProj = 1u << 11,  // OFX, OFY, H, DQA, DQB
    kPartZsf = 1u << 12,   // ZSF3, ZSF4
    kPartsAll = 0x1FFF,
};

[[gnu::always_inline]] inline uint32_t zext16(uint32_t v) {
    return v & 0xFFFF;
}
[[gnu::always_inline]] inline uint32_t sext16(uint32_t v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
}
[[gnu::always_inline]] inline int16_t low16(uint32_t w) {
    return static_cast<int16_t>(w);
}

// The 5-bit colour component of every IR value, indexed by (IR >> 7) + 256: IR >> 7 limited to
// 0..31. A table, because every register write and most commands repack IR1-IR3.
struct IrColorTable {
    uint8_t component[512];
};
constexpr IrColorTable make_ir_color_table() {
    IrColorTable t{};
    for (int i = 0; i < 512; ++i) {
        const int c = i - 256;
        t.component[i] = static_cast<uint8_t>(c < 0 ? 0 : c > 31 ? 31 : c);
    }
    return t;
}
inline constexpr IrColorTable kIrColor = make_ir_color_table();

[[gnu::always_inline]] inline uint32_t pack_ir_color(int16_t ir1, int16_t ir2, int16_t ir3) {
    auto component = [](int16_t ir) -> uint32_t { return kIrColor.component[(ir >> 7) + 256]; };
    return component(ir1) | component(ir2) << 5 | component(ir3) << 10;
}

[[gnu::always_inline]] inline int32_t leading_bit_count(uint32_t w) {
    uint32_t v = (w & 0x80000000u) ? ~w : w;
    return v == 0 ? 32 : __builtin_clz(v);
}

[[gnu::always_inline]] inline uint32_t packed_ir_color_of_bank(const uint32_t* d) {
    return pack_ir_color(low16(d[kRegIR1]), low16(d[kRegIR2]), low16(d[kRegIR3]));
}

// Puts every word outside the Written parts into canonical form where it stands. With no part
// written this is the whole bank's canonical form.
template <unsigned Written>
[[gnu::always_inline]] inline void canonicalize_unwritten(uint32_t* d, uint32_t* c) {
    d[kRegVZ0] = sext16(d[kRegVZ0]);
    d[kRegVZ1] = sext16(d[kRegVZ1]);
    d[kRegVZ2] = sext16(d[kRegVZ2]);
    if constexpr (!(Written & kPartOtz)) d[kRegOTZ] = zext16(d[kRegOTZ]);
    if constexpr (!(Written & kPartIr)) {
        d[kRegIR0] = sext16(d[kRegIR0]);
        d[kRegIR1] = sext16(d[kRegIR1]);
        d[kRegIR2] = sext16(d[kRegIR2]);
        d[kRegIR3] = sext16(d[kRegIR3]);
        d[kRegIRGB] = d[kRegORGB] = packed_ir_color_of_bank(d);
    }
    if constexpr (!(Written & kPartSxy)) d[kRegSXYP] = d[kRegSXY2];
    if constexpr (!(Written & kPartSz))
        for (uint32_t n = kRegSZ0; n <= kRegSZ3; ++n)
            d[n] = zext16(d[n]);
    d[kRegLZCR] = static_cast<uint32_t>(leading_bit_count(d[kRegLZCS]));
    c[kCtlRT33] = sext16(c[kCtlRT33]);
    c[kCtlL33] = sext16(c[kCtlL33]);
    c[kCtlLB3] = sext16(c[kCtlLB3]);
    c[kCtlH] = sext16(c[kCtlH]);
    c[kCtlDQA] = sext16(c[kCtlDQA]);
    c[kCtlZSF3] = sext16(c[kCtlZSF3]);
    c[kCtlZSF4] = sext16(c[kCtlZSF4]);
}

// The whole bank's canonical form; every MTC2 and CTC2 runs this first.
[[gnu::always_inline]] inline void canonicalize_bank(uint32_t* d, uint32_t* c) {
    canonicalize_unwritten<0>(d, c);
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "bank words are read as host halfwords");

// Halfword k of a run of bank words (k even: a word's low half), read straight from memory.
[[gnu::always_inline]] inline int16_t half_at(const uint32_t* w, int k) {
    int16_t h;
    std::memcpy(&h, reinterpret_cast<const char*>(w) + 2 * k, 2);
    return h;
}

// Four words of two entries each, then a fifth word with the ninth entry.
[[gnu::always_inline]] inline void load_matrix(int16_t* m, const uint32_t* w) {
    m[0] = half_at(w, 0);
    m[1] = half_at(w, 1);
    m[2] = half_at(w, 2);
    m[3] = half_at(w, 3);
    m[4] = half_at(w, 4);
    m[5] = half_at(w, 5);
    m[6] = half_at(w, 6);
    m[7] = half_at(w, 7);
    m[8] = half_at(w, 8);
}
[[gnu::always_inline]] inline void store_matrix(const int16_t* m, uint32_t* w) {
    for (int i = 0; i < 4; ++i)
        w[i] = static_cast<uint16_t>(m[2 * i]) |
               static_cast<uint32_t>(static_cast<uint16_t>(m[2 * i + 1])) << 16;
    w[4] = static_cast<uint32_t>(static_cast<int32_t>(m[8]));
}

// A pair of halfwords (x low, y high) as one word.
[[gnu::always_inline]] inline uint32_t pair_word(int16_t x, int16_t y) {
    return static_cast<uint16_t>(x) | static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16;
}

// Fills the record's fields of the given parts, and FLAG (one field at a time, so that a record
// that never leaves its function can live in host registers).
template <unsigned Parts>
[[gnu::always_inline]] inline void load_parts(GTEState& s, const uint32_t* d, const uint32_t* c) {
    if constexpr (Parts & kPartV)
        for (int i = 0; i < 3; ++i)
            s.V[i] = GTEVector{half_at(d, 4 * i), half_at(d, 4 * i + 1), half_at(d, 4 * i + 2)};
    if constexpr (Parts & kPartSxy) {
        for (int i = 0; i < 4; ++i) {
            const uint32_t w = d[i < 3 ? kRegSXY0 + i : kRegSXY2];
            s.SXY[i].x = low16(w);
            s.SXY[i].y = low16(w >> 16);
        }
    }
    if constexpr (Parts & kPartSz)
        for (int i = 0; i < 4; ++i)
            s.SZ[i] = static_cast<uint16_t>(d[kRegSZ0 + i]);
    // The bank's words are little-endian byte quadruples, as the colour fields are.
    if constexpr (Parts & kPartRgbc) std::memcpy(s.RGBC, &d[kRegRGBC], 4);
    if constexpr (Parts & kPartRgb) std::memcpy(s.RGB, &d[kRegRGB0], 12);
    if constexpr (Parts & kPartOtz) s.OTZ = static_cast<uint16_t>(d[kRegOTZ]);
    if constexpr (Parts & kPartIr)
        for (int i = 0; i < 4; ++i)
            s.IR[i] = low16(d[kRegIR0 + i]);
    if constexpr (Parts & kPartMac)
        for (int i = 0; i < 4; ++i)
            s.MAC[i] = static_cast<int32_t>(d[kRegMAC0 + i]);
    if constexpr (Parts & kPartLzc) {
        s.LZCS = static_cast<int32_t>(d[kRegLZCS]);
        s.LZCR = leading_bit_count(d[kRegLZCS]);
    }
    if constexpr (Parts & kPartRt) {
        load_matrix(s.RT, c + 0);
        for (int i = 0; i < 3; ++i)
            s.TR[i] = static_cast<int32_t>(c[kCtlTR + i]);
    }
    if constexpr (Parts & kPartLight) {
        load_matrix(s.LLM, c + 8);
        load_matrix(s.LCM, c + 16);
        for (int i = 0; i < 3; ++i) {
            s.BK[i] = static_cast<int32_t>(c[kCtlBK + i]);
            s.FC[i] = static_cast<int32_t>(c[kCtlFC + i]);
        }
    }
    if constexpr (Parts & kPartProj) {
        s.OFX = static_cast<int32_t>(c[kCtlOFX]);
        s.OFY = static_cast<int32_t>(c[kCtlOFY]);
        s.H = static_cast<uint16_t>(c[kCtlH]);
        s.DQA = low16(c[kCtlDQA]);
        s.DQB = static_cast<int32_t>(c[kCtlDQB]);
    }
    if constexpr (Parts & kPartZsf) {
        s.ZSF3 = low16(c[kCtlZSF3]);
        s.ZSF4 = low16(c[kCtlZSF4]);
    }
    if constexpr (Parts == kPartsAll) s.RES1 = d[kRegRES1];
    s.FLAG = c[kCtlFLAG] & kCtrlFlagWritable;
}

inline void gte_load_state(GTEState& s, const uint32_t* d, const uint32_t* c) {
    load_parts<kPartsAll>(s, d, c);
}

// Writes the Written parts and FLAG from the record.
template <unsigned Written>
[[gnu::always_inline]] inline void write_parts(const GTEState& s, uint32_t* d, uint32_t* c) {
    if constexpr (Written & kPartOtz) d[kRegOTZ] = s.OTZ;
    if constexpr (Written & kPartIr) {
        for (int i = 0; i < 4; ++i)
            d[kRegIR0 + i] = static_cast<uint32_t>(static_cast<int32_t>(s.IR[i]));
        d[kRegIRGB] = d[kRegORGB] = pack_ir_color(s.IR[1], s.IR[2], s.IR[3]);
    }
    if constexpr (Written & kPartSxy)
        for (int i = 0; i < 4; ++i)
            d[kRegSXY0 + i] = pair_word(s.SXY[i].x, s.SXY[i].y);
    if constexpr (Written & kPartSz)
        for (int i = 0; i < 4; ++i)
            d[kRegSZ0 + i] = s.SZ[i];
    if constexpr (Written & kPartRgb) std::memcpy(&d[kRegRGB0], s.RGB, 12);
    if constexpr (Written & kPartMac)
        for (int i = 0; i < 4; ++i)
            d[kRegMAC0 + i] = static_cast<uint32_t>(s.MAC[i]);
    c[kCtlFLAG] = s.FLAG;
}

// A command's write-back: the parts it may have changed from the record, every other word
// brought into canonical form in place (a no-op on a bank that already was).
template <unsigned Written>
[[gnu::always_inline]] inline void gte_write_back(const GTEState& s, uint32_t* d, uint32_t* c) {
    write_parts<Written>(s, d, c);
    canonicalize_unwritten<Written>(d, c);
}

// The whole record in canonical form.
inline void gte_store_state(const GTEState& s, uint32_t* d, uint32_t* c) {
    for (int i = 0; i < 3; ++i) {
        d[2 * i] = pair_word(s.V[i].x, s.V[i].y);
        d[2 * i + 1] = static_cast<uint32_t>(static_cast<int32_t>(s.V[i].z));
    }
    std::memcpy(&d[kRegRGBC], s.RGBC, 4);
    d[kRegRES1] = s.RES1;
    d[kRegLZCS] = static_cast<uint32_t>(s.LZCS);
    d[kRegLZCR] = static_cast<uint32_t>(s.LZCR);
    write_parts<kPartsWritable>(s, d, c);

    store_matrix(s.RT, c + 0);
    store_matrix(s.LLM, c + 8);
    store_matrix(s.LCM, c + 16);
    for (int i = 0; i < 3; ++i) {
        c[kCtlTR + i] = static_cast<uint32_t>(s.TR[i]);
        c[kCtlBK + i] = static_cast<uint32_t>(s.BK[i]);
        c[kCtlFC + i] = static_cast<uint32_t>(s.FC[i]);
    }
    c[kCtlOFX] = static_cast<uint32_t>(s.OFX);
    c[kCtlOFY] = static_cast<uint32_t>(s.OFY);
    c[kCtlH] = sext16(s.H);
    c[kCtlDQA] = sext16(static_cast<uint16_t>(s.DQA));
    c[kCtlDQB] = static_cast<uint32_t>(s.DQB);
    c[kCtlZSF3] = sext16(static_cast<uint16_t>(s.ZSF3));
    c[kCtlZSF4] = sext16(static_cast<uint16_t>(s.ZSF4));
}

} // namespace Corvane::GTE
