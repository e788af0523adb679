// The reverb network, one step at 22,050 Hz: same-side and cross-side reflections through the
// IIR filter, four comb taps and two all-pass filters, on a ring in sound RAM from mBASE up.
#include "media/spu_internal.h"

namespace Corvane::Spu {
namespace {

enum : uint32_t {
    kAPF1 = 0xE0,
    kAPF2,
    kVIIR,
    kVCOMB1,
    kVCOMB2,
    kVCOMB3,
    kVCOMB4,
    kVWALL,
    kVAPF1,
    kVAPF2,
    kMLSAME,
    kMRSAME,
    kMLCOMB1,
    kMRCOMB1,
    kMLCOMB2,
    kMRCOMB2,
    kDLSAME,
    kDRSAME,
    kMLDIFF,
    kMRDIFF,
    kMLCOMB3,
    kMRCOMB3,
    kMLCOMB4,
    kMRCOMB4,
    kDLDIFF,
    kDRDIFF,
    kMLAPF1,
    kMRAPF1,
    kMLAPF2,
    kMRAPF2,
    kVLIN,
    kVRIN
};

struct Area {
    uint32_t base, size;
    // Byte address of [X - k] folded into the work area.
    uint32_t at(uint32_t x_units, int32_t k_bytes) const {
        const int64_t off =
            int64_t(rev_cur) - int64_t(base) + 8 * int64_t(x_units) - int64_t(k_bytes);
        int64_t m = off;
        // Offsets are rarely more than one turn away; divide only when they are.
        if (m < 0) m += size;
        if (m >= int64_t(size)) m -= size;
        if (m < 0 || m >= int64_t(size)) {
            m = off % int64_t(size);
            if (m < 0) m += size;
        }
        return (base + uint32_t(m)) & 0x7FFFE;
    }
};

inline int32_t vol(uint32_t r) {
    return int16_t(spu_regs[r]);
}
inline uint32_t units(uint32_t r) {
    return spu_regs[r];
}
// The reflection filter multiplies a difference of up to three full-scale values, which does
// not fit a 32-bit product: the products are taken at 64 bits so it saturates instead of folding.
inline int32_t mul(int32_t a, int32_t b) {
    return int32_t((int64_t(a) * b) >> 15);
}

// A same-side or cross-side reflection into `dst` from `src`.
void reflect(const Area& w, uint32_t dst, uint32_t src, int32_t in, int enable) {
    const int32_t old = ram_load16(w.at(units(dst), 2));
    const uint32_t src_addr = w.at(units(src), 0);
    irq_check(src_addr, 2);
    if (!enable) return;
    const int32_t s = ram_load16(src_addr);
    const int32_t value = old + mul(in + mul(s, vol(kVWALL)) - old, vol(kVIIR));
    ram_store16(w.at(units(dst), 0), int16_t(clamp16(value)));
}

int32_t comb(const Area& w, uint32_t first) {
    int32_t sum = 0;
    const uint32_t addr[4] = {first, first + 2, first == kMLCOMB1 ? kMLCOMB3 : kMRCOMB3,
                              first == kMLCOMB1 ? kMLCOMB4 : kMRCOMB4};
    for (int k = 0; k < 4; ++k)
        sum += mul(vol(kVCOMB1 + uint32_t(k)), ram_load16(w.at(units(addr[k]), 0)));
    return sum;
}

// One all-pass stage: writes its state and returns (delayed re-read, written value).
void all_pass(const Area& w, uint32_t m, uint32_t d, uint32_t v, int32_t in, int enable,
              int32_t& written, int32_t& reread) {
    const int32_t delay = int32_t(8 * units(d));
    const int32_t x = ram_load16(w.at(units(m), delay));
    written = clamp16(in - mul(vol(v), x));
    if (enable) ram_store16(w.at(units(m), 0), int16_t(written));
    reread = ram_load16(w.at(units(m), delay));
}

} // namespace

void reverb_step(int in_l, int in_r, int enable) {
    Area w;
    w.base = uint32_t(spu_regs[kRevBase]) * 8;
    w.size = SPU_RAM_BYTES - w.base;
    const int32_t lin = mul(vol(kVLIN), in_l), rin = mul(vol(kVRIN), in_r);
    reflect(w, kMLSAME, kDLSAME, lin, enable);
    reflect(w, kMRSAME, kDRSAME, rin, enable);
    reflect(w, kMLDIFF, kDRDIFF, lin, enable);
    reflect(w, kMRDIFF, kDLDIFF, rin, enable);
    const int32_t lc = comb(w, kMLCOMB1), rc = comb(w, kMRCOMB1);
    int32_t a, d2, b, e2;
    all_pass(w, kMLAPF1, kAPF1, kVAPF1, lc, enable, a, d2);
    all_pass(w, kMRAPF1, kAPF1, kVAPF1, rc, enable, b, e2);
    const int32_t lo = d2 + mul(vol(kVAPF1), a), ro = e2 + mul(vol(kVAPF1), b);
    int32_t cl, f2, gr, h2;
    all_pass(w, kMLAPF2, kAPF2, kVAPF2, lo, enable, cl, f2);
    all_pass(w, kMRAPF2, kAPF2, kVAPF2, ro, enable, gr, h2);
    rev_out_l = mul(clamp16(f2 + mul(vol(kVAPF2), cl)), int16_t(spu_regs[kRevVolL]));
    rev_out_r = mul(clamp16(h2 + mul(vol(kVAPF2), gr)), int16_t(spu_regs[kRevVolR]));
    rev_cur = (rev_cur + 2) & 0x7FFFE;
    if (rev_cur <= w.base) rev_cur = w.base;
}

} // namespace Corvane::Spu
