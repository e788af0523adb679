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
// The same for two values within 16 bits, whose product always fits 32 bits.
inline int32_t mul16(int32_t a, int32_t b) {
    return (a * b) >> 15;
}

// One step's view of the work area: every tap's byte address from the position of this step.
// kWatch: the IRQ address watch sees every access.
template <bool kWatch> struct Step {
    static constexpr bool kWatched = kWatch;
    const ReverbPlan& p;
    // The position's distance from mBASE, folded into the work area and even: every offset and
    // the area's size are even, so an odd position's taps are those of the even one below.
    uint32_t pos;
    uint32_t at(int tap) const {
        // The tap's offset less the area's size where it passes the area's end (in wrapping
        // arithmetic), as worked out for this stretch of positions.
        return p.base + pos + p.near[tap]; // even and inside sound RAM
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

// The taps' offsets for position `pos`, folded back by the area's size for those that pass its
// end, and the stretch of positions over which they hold: from the last position at which a tap
// passes the end to the next one.
void fold_taps(ReverbPlan& p, uint32_t pos) {
    p.near_from = 0;
    p.near_to = p.size;
    for (int t = 0; t < 28; ++t) {
        const uint32_t passes_end = p.size - p.offset[t]; // the first position at which it does
        if (pos >= passes_end) {
            p.near[t] = p.offset[t] - p.size;
            if (passes_end > p.near_from) p.near_from = passes_end;
        } else {
            p.near[t] = p.offset[t];
            if (passes_end < p.near_to) p.near_to = passes_end;
        }
    }
}

// A same-side or cross-side reflection `k` (0-3).
template <class S> inline void reflect(const S& s, int k, int32_t in, int enable) {
    const int32_t old = s.load(s.at(kReflect + 3 * k));
    const uint32_t src_addr = s.at(kReflect + 3 * k + 1);
    if (S::kWatched) irq_scan(src_addr, 2);
    if (!enable) return;
    const int32_t src = s.load(src_addr);
    const int32_t value = old + mul(in + mul16(src, s.p.wall) - old, s.p.iir);
    s.store(s.at(kReflect + 3 * k + 2), clamp16(value));
}

template <class S> inline int32_t comb(const S& s, int side) {
    int32_t sum = 0;
    for (int k = 0; k < 4; ++k)
        sum += mul16(s.p.comb[k], s.load(s.at(kComb + 4 * side + k)));
    return sum;
}

// All-pass stage `k` (0-3): writes its state; returns the delayed re-read and the written value.
template <class S>
inline void all_pass(const S& s, int k, int32_t vol, int32_t in, int enable, int32_t& written,
                     int32_t& reread) {
    const uint32_t delayed = s.at(kAllPass + 2 * k);
    const int32_t x = s.load(delayed);
    written = clamp16(in - mul16(vol, x));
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
    const int32_t lo = d2 + mul16(p.apf1, a), ro = e2 + mul16(p.apf1, b);
    int32_t cl, f2, gr, h2;
    all_pass(s, 2, p.apf2, lo, enable, cl, f2);
    all_pass(s, 3, p.apf2, ro, enable, gr, h2);
    rev_out_l = mul16(clamp16(f2 + mul16(p.apf2, cl)), p.out_l);
    rev_out_r = mul16(clamp16(h2 + mul16(p.apf2, gr)), p.out_r);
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
    p.near_from = p.near_to = 0; // no stretch worked out yet
}

void reverb_run(ReverbPlan& p, int in_l, int in_r, int enable) {
    // The position is at or above mBASE but where mBASE has moved up past it.
    const int64_t from_base = int64_t(rev_cur) - int64_t(p.base);
    const uint32_t pos =
        (from_base >= 0 && from_base < p.size ? uint32_t(from_base) : fold(from_base, p.size)) &
        ~1u;
    if (pos < p.near_from || pos >= p.near_to) fold_taps(p, pos);
    if (p.watch)
        run(Step<true>{p, pos}, in_l, in_r, enable);
    else
        run(Step<false>{p, pos}, in_l, in_r, enable);
    rev_cur = (rev_cur + 2) & 0x7FFFE;
    if (rev_cur <= p.base) rev_cur = p.base;
}

void reverb_step(int in_l, int in_r, int enable) {
    ReverbPlan p;
    reverb_plan(p);
    reverb_run(p, in_l, in_r, enable);
}

} // namespace Corvane::Spu
