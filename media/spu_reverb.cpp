// The reverb network, one step at 22,050 Hz: same-side and cross-side reflections through the
// IIR filter, four comb taps and two all-pass filters, on a ring in sound RAM from mBASE up.
#include "media/spu_internal.h"

#include <cstring>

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

// The taps of a step, in the order the step reaches them: per reflection the old value of its
// destination, its source and its destination; the comb taps; per all-pass stage its delayed
// tap and its own.
enum Tap : int {
    kReflect = 0, // 4 x {destination - 2 bytes, source, destination}
    kComb = 12,   // left 1-4, right 1-4
    kAllPass = 20 // 4 x {delayed, own}: left 1, right 1, left 2, right 2
};

// x mod size, as a non-negative remainder.
uint32_t fold(int64_t x, uint32_t size) {
    int64_t m = x % int64_t(size);
    if (m < 0) m += size;
    return uint32_t(m);
}

inline int32_t reg_vol(uint32_t r) {
    return int16_t(spu_regs[r]);
}
inline int64_t reg_bytes(uint32_t r) {
    return 8 * int64_t(spu_regs[r]);
}
// The reflection filter multiplies a difference of up to three full-scale values, which does
// not fit a 32-bit product: the products are taken at 64 bits so it saturates instead of folding.
inline int32_t mul(int32_t a, int32_t b) {
    return int32_t((int64_t(a) * b) >> 15);
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "sound RAM samples are host halfwords");

// One step's view of the work area: every tap's byte address from the position of this step.
// kWatch: the IRQ address watch sees every access; kWrap: some tap passes the end of the work
// area and folds back to its start (most steps have none).
template <bool kWatch, bool kWrap> struct Step {
    static constexpr bool kWatched = kWatch;
    const ReverbPlan& p;
    // The position's distance from mBASE, folded into the work area and even: every offset and
    // the area's size are even, so an odd position's taps are those of the even one below.
    uint32_t pos;
    uint32_t at(int tap) const {
        uint32_t m = pos + p.offset[tap];
        if (kWrap && m >= p.size) m -= p.size;
        return p.base + m; // even and inside sound RAM
    }
    int32_t load(uint32_t a) const {
        if (kWatch) irq_scan(a, 2);
        int16_t v;
        std::memcpy(&v, spu_ram + a, sizeof v);
        return v;
    }
    void store(uint32_t a, int32_t value) const {
        if (kWatch) irq_scan(a, 2);
        const int16_t v = int16_t(value);
        std::memcpy(spu_ram + a, &v, sizeof v);
    }
};

// A same-side or cross-side reflection `k` (0-3).
template <class S> inline void reflect(const S& s, int k, int32_t in, int enable) {
    const int32_t old = s.load(s.at(kReflect + 3 * k));
    const uint32_t src_addr = s.at(kReflect + 3 * k + 1);
    if (S::kWatched) irq_scan(src_addr, 2);
    if (!enable) return;
    const int32_t src = s.load(src_addr);
    const int32_t value = old + mul(in + mul(src, s.p.wall) - old, s.p.iir);
    s.store(s.at(kReflect + 3 * k + 2), clamp16(value));
}

template <class S> inline int32_t comb(const S& s, int side) {
    int32_t sum = 0;
    for (int k = 0; k < 4; ++k)
        sum += mul(s.p.comb[k], s.load(s.at(kComb + 4 * side + k)));
    return sum;
}

// All-pass stage `k` (0-3): writes its state; returns the delayed re-read and the written value.
template <class S>
inline void all_pass(const S& s, int k, int32_t vol, int32_t in, int enable, int32_t& written,
                     int32_t& reread) {
    const uint32_t delayed = s.at(kAllPass + 2 * k);
    const int32_t x = s.load(delayed);
    written = clamp16(in - mul(vol, x));
    if (enable) s.store(s.at(kAllPass + 2 * k + 1), written);
    reread = s.load(delayed);
}

template <class S> void run(const S& s, int in_l, int in_r, int enable) {
    const ReverbPlan& p = s.p;
    const int32_t lin = mul(p.lin, in_l), rin = mul(p.rin, in_r);
    reflect(s, 0, lin, enable);
    reflect(s, 1, rin, enable);
    reflect(s, 2, lin, enable);
    reflect(s, 3, rin, enable);
    const int32_t lc = comb(s, 0), rc = comb(s, 1);
    int32_t a, d2, b, e2;
    all_pass(s, 0, p.apf1, lc, enable, a, d2);
    all_pass(s, 1, p.apf1, rc, enable, b, e2);
    const int32_t lo = d2 + mul(p.apf1, a), ro = e2 + mul(p.apf1, b);
    int32_t cl, f2, gr, h2;
    all_pass(s, 2, p.apf2, lo, enable, cl, f2);
    all_pass(s, 3, p.apf2, ro, enable, gr, h2);
    rev_out_l = mul(clamp16(f2 + mul(p.apf2, cl)), p.out_l);
    rev_out_r = mul(clamp16(h2 + mul(p.apf2, gr)), p.out_r);
}

} // namespace

void reverb_plan(ReverbPlan& p) {
    p.base = uint32_t(spu_regs[kRevBase]) * 8;
    p.size = SPU_RAM_BYTES - p.base;
    p.watch = (spu_regs[kSpuCnt] & 0x40) != 0;
    p.iir = reg_vol(kVIIR);
    p.wall = reg_vol(kVWALL);
    p.apf1 = reg_vol(kVAPF1);
    p.apf2 = reg_vol(kVAPF2);
    p.lin = reg_vol(kVLIN);
    p.rin = reg_vol(kVRIN);
    p.out_l = reg_vol(kRevVolL);
    p.out_r = reg_vol(kRevVolR);
    for (uint32_t k = 0; k < 4; ++k)
        p.comb[k] = reg_vol(kVCOMB1 + k);
    const uint32_t reflections[4][2] = {
        {kMLSAME, kDLSAME}, {kMRSAME, kDRSAME}, {kMLDIFF, kDRDIFF}, {kMRDIFF, kDLDIFF}};
    for (int k = 0; k < 4; ++k) {
        p.offset[kReflect + 3 * k] = fold(reg_bytes(reflections[k][0]) - 2, p.size);
        p.offset[kReflect + 3 * k + 1] = fold(reg_bytes(reflections[k][1]), p.size);
        p.offset[kReflect + 3 * k + 2] = fold(reg_bytes(reflections[k][0]), p.size);
    }
    const uint32_t combs[8] = {kMLCOMB1, kMLCOMB2, kMLCOMB3, kMLCOMB4,
                               kMRCOMB1, kMRCOMB2, kMRCOMB3, kMRCOMB4};
    for (int k = 0; k < 8; ++k)
        p.offset[kComb + k] = fold(reg_bytes(combs[k]), p.size);
    const uint32_t stages[4][2] = {
        {kMLAPF1, kAPF1}, {kMRAPF1, kAPF1}, {kMLAPF2, kAPF2}, {kMRAPF2, kAPF2}};
    for (int k = 0; k < 4; ++k) {
        p.offset[kAllPass + 2 * k] =
            fold(reg_bytes(stages[k][0]) - reg_bytes(stages[k][1]), p.size);
        p.offset[kAllPass + 2 * k + 1] = fold(reg_bytes(stages[k][0]), p.size);
    }
    p.max_offset = 0;
    for (uint32_t offset : p.offset)
        if (offset > p.max_offset) p.max_offset = offset;
}

void reverb_run(const ReverbPlan& p, int in_l, int in_r, int enable) {
    const uint32_t pos = fold(int64_t(rev_cur) - int64_t(p.base), p.size) & ~1u;
    const bool wrap = pos + p.max_offset >= p.size;
    if (p.watch) {
        if (wrap)
            run(Step<true, true>{p, pos}, in_l, in_r, enable);
        else
            run(Step<true, false>{p, pos}, in_l, in_r, enable);
    } else {
        if (wrap)
            run(Step<false, true>{p, pos}, in_l, in_r, enable);
        else
            run(Step<false, false>{p, pos}, in_l, in_r, enable);
    }
    rev_cur = (rev_cur + 2) & 0x7FFFE;
    if (rev_cur <= p.base) rev_cur = p.base;
}

void reverb_step(int in_l, int in_r, int enable) {
    ReverbPlan p;
    reverb_plan(p);
    reverb_run(p, in_l, in_r, enable);
}

} // namespace Corvane::Spu
