// Widescreen site substitutions for interpreted code. The checks run in a fixed order per
// instruction kind; the first site that matches decides the result.
#include "gpu/widescreen_interp_sites.h"

#include "core/code_coherence.h"
#include "core/enhancement_hooks.h"
#include "core/memory.h"
#include "platform/mips_isa.h"
#include "gpu/widescreen_backdrop.h"
#include "gpu/widescreen_cone.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_cull.h"

#include <algorithm>
#include <cstring>

namespace {

// Replaces the results of chosen game instructions with widened ones while the interpreter runs
// them. Most entry points test the pc against configured or detected sites and hand back the plain
// result when none applies. The backdrop path instead recognises its sites from the code itself:
// it scans the RAM around the pc for a divide by ten, follows the quotient to two edge
// computations, and caches the verdict per pc. ws_interp_sites_install hands all the entry points
// to the CPU in one table.
constexpr uint32_t kPhysMask = 0x1FFFFFFF;
// Must stay a power of two: the slot index is made by masking with kCacheSize - 1.
constexpr uint32_t kCacheSize = 8192;
// A window reaches 512 bytes back and 516 forward: the multiply sits after its operands, the
// edge computation after the multiply.
constexpr uint32_t kBack = 0x200, kForward = 0x204, kMaxWindow = 258;
// Records beyond this number are dropped by add_record, so a window full of matches cannot overrun
// the array.
constexpr uint32_t kMaxRecords = 32;
// Distances in instruction words: how far before the multiply its operands may lie, how far after
// it the shift may lie, and how far after the shift the edge code is followed.
constexpr uint32_t kOperandSearch = 32, kHighSearch = 16, kFollow = 8;
// The divide by ten the compilers emit as a multiply: 0x66666667 and a shift right by 5 after
// MFHI (the shift folds the divide's own shift with one of the caller's).
constexpr uint32_t kMagicHi = 0x6666, kMagicLo = 0x6667, kHalfOffset = 0x176, kShift = 5;
constexpr uint32_t kScratchCamera = 0x1F800174;

// One slot of a direct-mapped cache. An entry counts only when pc, generation and instruction word
// all match, and a kind of 0 is stored as well, so ordinary instructions are not scanned again.
struct SiteEntry {
    uint32_t pc, generation, word;
    int8_t kind;
    int16_t value;
    // Tells a filled slot from a zero-initialised one, which would otherwise match pc 0 with
    // generation 0 and word 0.
    bool used;
};
// Addresses 0x8000 bytes apart share a slot, for example 0x80010000 and 0x80018000. They evict
// each other, but the full pc in the entry keeps one from reading the other's verdict.
SiteEntry s_site_cache[kCacheSize];

// The caller must keep offset + 4 within RAM, as there is no bounds check here.
uint32_t ram_word(uint32_t offset) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + offset, 4);
    return w;
}

int32_t margin_or_zero() {
    int32_t m = 0;
    return psx_ws_cull_margin(&m) ? m : 0;
}

// Compares the whole instruction word, so the target register and the immediate must both be
// exact.
bool is_lui_magic(uint32_t w, uint32_t reg) {
    return w == mips_i_type(MIPS_OP_LUI, 0, reg, kMagicHi);
}
// Source and destination must be the same register, the one that LUI filled.
bool is_ori_magic(uint32_t w, uint32_t reg) {
    return w == mips_i_type(MIPS_OP_ORI, reg, reg, kMagicLo);
}
// LH or LHU of the halfword at offset 0x176 into reg.
bool is_half_load(uint32_t w, uint32_t reg) {
    const uint32_t op = mips_op(w);
    return (op == MIPS_OP_LH || op == MIPS_OP_LHU) && mips_rt(w) == reg &&
           mips_imm(w) == kHalfOffset;
}

// The constant built in `constant_reg` and the halfword loaded into `half_reg`, both within the
// words before the multiply.
bool operands_found(const uint32_t* w, uint32_t mult, uint32_t constant_reg, uint32_t half_reg) {
    // Clamped at the window start, since the subtraction would wrap for a multiply in the first 32
    // words.
    const uint32_t from = mult > kOperandSearch ? mult - kOperandSearch : 0;
    bool lui = false, ori = false, half = false;
    // The three flags accumulate separately, so the loads may be interleaved with other code and
    // come in any order.
    for (uint32_t i = from; i < mult; ++i) {
        lui |= is_lui_magic(w[i], constant_reg);
        ori |= is_ori_magic(w[i], constant_reg);
        half |= is_half_load(w[i], half_reg);
    }
    return lui && ori && half;
}

// A register move is written as ADDU or OR with r0 as one source. Exactly one source must be r0:
// two would clear the register, and none would be real arithmetic.
bool is_move(uint32_t w) {
    const uint32_t f = mips_funct(w);
    return mips_op(w) == MIPS_OP_SPECIAL && (f == MIPS_FN_ADDU || f == MIPS_FN_OR) &&
           ((mips_rs(w) == 0) != (mips_rt(w) == 0));
}

// A recognised site. The index counts words from the start of the scanned window, not from the
// start of RAM; the kind is 1 for a left edge and 2 for a right edge.
struct Record {
    uint32_t index;
    int8_t kind;
    int16_t value;
};

// The first record for an index wins, so when two multiplies lead to the same instruction the
// earlier one decides.
void add_record(Record* records, uint32_t* n, uint32_t index, int kind, int32_t value) {
    for (uint32_t i = 0; i < *n; ++i)
        if (records[i].index == index) return;
    if (*n < kMaxRecords) records[(*n)++] = Record{index, int8_t(kind), int16_t(value)};
}

// After MULT at `k` (its operands already matched): MFHI d, SRA e, d, 5, then the register move
// that combines e (the combine site) and the ADDI/ADDIU that adjusts it (the adjust site).
void follow_edge(const uint32_t* w, uint32_t count, uint32_t k, Record* records, uint32_t* n) {
    uint32_t i = k + 1;
    const uint32_t stop = std::min(count, k + 1 + kHighSearch);
    int hi_reg = -1, followed = -1;
    for (; i < stop; ++i) {
        // Past a branch or jump the following words need not run after the multiply, so the search
        // gives up.
        if (mips_is_control_transfer(w[i])) return;
        if (mips_op(w[i]) != MIPS_OP_SPECIAL) continue;
        // Only the first MFHI is taken. After it the loop waits for the shift by 5 of that same
        // register, whose destination then carries the quotient.
        if (hi_reg < 0 && mips_funct(w[i]) == MIPS_FN_MFHI) {
            hi_reg = int(mips_rd(w[i]));
        } else if (hi_reg >= 0 && mips_funct(w[i]) == MIPS_FN_SRA &&
                   mips_rt(w[i]) == uint32_t(hi_reg) && mips_sa(w[i]) == kShift) {
            followed = int(mips_rd(w[i]));
            break;
        }
    }
    if (followed < 0) return;
    int alias = -1, combine = -1, adjust = -1;
    int32_t k_imm = 0;
    const uint32_t end = std::min(count, i + 1 + kFollow);
    for (uint32_t j = i + 1; j < end; ++j) {
        const uint32_t x = w[j];
        const uint32_t op = mips_op(x), f = mips_funct(x);
        const uint32_t rs = mips_rs(x), rt = mips_rt(x);
        const auto uses = [&](uint32_t r) { return r == uint32_t(followed); };
        // The first move of the tracked value is the combine site. Its destination is kept as an
        // alias, because the later adjustment may start from either register.
        if (op == MIPS_OP_SPECIAL && is_move(x) && (uses(rs) || uses(rt))) {
            if (combine < 0) {
                combine = int(j);
                alias = int(mips_rd(x));
            }
        } else if (op == MIPS_OP_SPECIAL &&
                   ((f == MIPS_FN_ADDU && rs != 0 && rt != 0) || f == MIPS_FN_SUBU) &&
                   (uses(rs) || uses(rt))) {
            // The quotient has been added to or subtracted from another value, so tracking moves
            // on to the register holding the sum or difference.
            followed = int(mips_rd(x));
        } else if ((op == MIPS_OP_ADDI || op == MIPS_OP_ADDIU) &&
                   (uses(rs) || (alias >= 0 && rs == uint32_t(alias)))) {
            adjust = int(j);
            k_imm = mips_simm(x);
            break;
        }
    }
    // Both sites are needed, and a zero adjustment gives no distance from which to tell left from
    // right.
    if (combine < 0 || adjust < 0 || k_imm == 0) return;
    const int32_t value = k_imm < 0 ? -k_imm : k_imm;
    // The sign of the adjustment decides the sides. With ADDIU -320 the adjusted result lies to
    // the left, so the move is recorded as kind 2 and the ADDIU as kind 1, both with value 320;
    // with +320 the kinds swap.
    add_record(records, n, uint32_t(combine), k_imm > 0 ? 1 : 2, value);
    add_record(records, n, uint32_t(adjust), k_imm > 0 ? 2 : 1, value);
}

// Scans the code around `d` (a RAM offset) for backdrop edge computations.
void scan_site(uint32_t d, int8_t* kind, int16_t* value) {
    const uint32_t start = d > kBack ? d - kBack : 0;
    // The forward reach stops at the last word of RAM: nothing is read past the array.
    const uint32_t last = std::min(d + kForward, uint32_t(PSX_RAM_SIZE) - 4);
    // In the middle of RAM this is (512 + 516) / 4 + 1 = 258 words, exactly kMaxWindow. Near
    // either end of RAM the window is shorter.
    const uint32_t count = std::min((last - start) / 4 + 1, kMaxWindow);
    uint32_t w[kMaxWindow];
    for (uint32_t i = 0; i < count; ++i)
        w[i] = ram_word(start + 4 * i);
    Record records[kMaxRecords];
    uint32_t n = 0;
    for (uint32_t k = 1; k + 1 < count; ++k) {
        if (mips_op(w[k]) != MIPS_OP_SPECIAL || mips_funct(w[k]) != MIPS_FN_MULT) continue;
        const uint32_t rs = mips_rs(w[k]), rt = mips_rt(w[k]);
        // The constant and the halfword must sit in different registers, so a squaring cannot
        // match.
        if (rs == rt) continue;
        // Multiplication commutes, so either operand may hold the constant.
        if (operands_found(w, k, rs, rt) || operands_found(w, k, rt, rs))
            follow_edge(w, count, k, records, &n);
    }
    *kind = 0;
    *value = 0;
    // Near the start of RAM the window is cut short, so the position of `d` in it has to be
    // computed rather than assumed to be 128.
    const uint32_t index = (d - start) / 4;
    for (uint32_t i = 0; i < n; ++i)
        if (records[i].index == index) {
            *kind = records[i].kind;
            *value = records[i].value;
        }
}

// Reads the aligned word and shifts the wanted byte down in little-endian order: an address ending
// in 3 shifts by 24.
uint32_t read_byte(CPUState* cpu, uint32_t address) {
    return (cpu->read_word(address & ~3u) >> ((address & 3) * 8)) & 0xFF;
}

} // namespace

extern "C" {

int interp_ws_backdrop_site_kind(uint32_t pc, int32_t* value) {
    *value = 0;
    // Drops the segment bits, so the cached and uncached views of an address lead to the same RAM
    // word.
    const uint32_t physical = pc & kPhysMask;
    if (physical >= 0x00800000) return 0;
    // Folds RAM mirrors onto one copy and clears the low two bits; this relies on PSX_RAM_SIZE
    // being a power of two.
    const uint32_t d = physical & (PSX_RAM_SIZE - 4);
    // Read on each lookup, even for a cached pc, so a changed instruction at this address forces a
    // new scan. Changes to its neighbours are noticed only through the generation.
    const uint32_t word = ram_word(d);
    SiteEntry& e = s_site_cache[(pc >> 2) & (kCacheSize - 1)];
    if (!e.used || e.pc != pc || e.generation != dirty_ram_code_gen() || e.word != word) {
        int8_t kind = 0;
        int16_t v = 0;
        scan_site(d, &kind, &v);
        e = SiteEntry{pc, dirty_ram_code_gen(), word, kind, v, true};
    }
    *value = e.value;
    return e.kind;
}

int interp_ws_backdrop(CPUState* cpu, uint32_t pc, uint32_t word) {
    // Tested before the lookup, so no scan is made while automatic backdrop handling does not
    // apply.
    if (!psx_ws_backdrop_preload()) return 0;
    int32_t v = 0;
    const int kind = interp_ws_backdrop_site_kind(pc, &v);
    if (kind == 0) return 0;
    uint32_t* r = cpu->gpr;
    const uint32_t op = mips_op(word);
    const bool immediate = op == MIPS_OP_ADDI || op == MIPS_OP_ADDIU;
    const uint32_t rs = mips_rs(word), rt = mips_rt(word);
    // Rebuilds what the instruction would have produced, before its destination is overwritten.
    // For a move that is the one source that is not r0.
    const uint32_t base = immediate ? r[rs] + uint32_t(mips_simm(word)) : r[rt ? rt : rs];
    ws_backdrop()->from_interp = 1;
    const int32_t result = psx_ws_backdrop_value(int32_t(base), kind == 2, v);
    r[immediate ? rt : mips_rd(word)] = uint32_t(result);
    // The destination may have been r0, which must read as zero on MIPS.
    r[0] = 0;
    // These registers are read after the result was written, so if the destination is one of them
    // the new value is used.
    const int32_t extent = mips_sext16(r[23]);
    const int32_t camera = int32_t(cpu->read_word(kScratchCamera)) >> 16;
    const uint32_t s0 = r[16], s4 = r[20];
    psx_ws_backdrop_ring_note(pc, kind, v, int32_t(base), result, extent, camera,
                              int32_t(read_byte(cpu, s0 + 3)), s4, s0);
    // The extent indexes a table of words at s4, so it is limited to 1..256 before it is used. An
    // extent of 16 reads the word at s4 + 64; outside the limits the earlier table bounds stay in
    // place.
    if (extent >= 1 && extent <= 256) {
        ws_backdrop()->table_lo = s4;
        ws_backdrop()->table_hi = s4 + cpu->read_word(s4 + 4 * uint32_t(extent)) + 0x400;
    }
    return 1;
}

uint32_t interp_ws_addi(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t plain) {
    int32_t widened = 0;
    if (psx_ws_angle_site(pc, word, &widened)) return uint32_t(widened);
    // The bias grows by the activation margin: with rs 100, immediate 32 and margin 40 the result
    // is 172 instead of 132.
    if (psx_ws_is_cull_bias_site(pc))
        return rs_value + uint32_t(mips_simm(word)) + uint32_t(psx_ws_activation_margin());
    return plain;
}

uint32_t interp_ws_slt(const uint32_t* gpr, uint32_t pc, uint32_t word, uint32_t plain) {
    int32_t out = 0;
    // The cone test comes first and sees the register file; only if it declines does the keep test
    // get the plain result.
    if (psx_ws_aspect_cone_site(gpr, pc, word, int32_t(plain), &out)) return uint32_t(out);
    if (psx_ws_cull_keep_site(pc, word, int32_t(plain), &out)) return uint32_t(out);
    return plain;
}

uint32_t interp_ws_sltu(uint32_t pc, uint32_t word, uint32_t plain) {
    int32_t out = 0;
    if (psx_ws_cull_keep_site(pc, word, int32_t(plain), &out)) return uint32_t(out);
    return plain;
}

uint32_t interp_ws_slti(const uint32_t* gpr, uint32_t pc, uint32_t word, uint32_t rs_value,
                        uint32_t plain) {
    int32_t out = 0;
    const int32_t x = int32_t(rs_value);
    const uint32_t imm = mips_imm(word);
    if (psx_ws_aspect_cone_site(gpr, pc, word, int32_t(plain), &out)) return uint32_t(out);
    if (psx_ws_cull_keep_site(pc, word, int32_t(plain), &out)) return uint32_t(out);
    // The order matters when a pc satisfies several tests: cone and keep sites outrank the depth,
    // lower-bound and upper-bound sites.
    if (psx_ws_is_cull_depth_site(pc)) return x < psx_ws_depth_bound(mips_simm(word)) ? 1 : 0;
    if (psx_ws_is_cull_slti_lower_site(pc)) return uint32_t(psx_ws_cull_slti_lower(x, word));
    if (psx_ws_is_cull_slti_site(pc)) return uint32_t(psx_ws_cull_slti(x, int32_t(imm)));
    // Automatic detection comes last, so configured sites win. It needs the switch, a recognised
    // width immediate and a recognised site together.
    if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc))
        return uint32_t(psx_ws_cull_slti(x, int32_t(imm)));
    return plain;
}

uint32_t interp_ws_sltiu(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t plain) {
    int32_t out = 0;
    const uint32_t imm = mips_imm(word);
    if (psx_ws_cull_keep_site(pc, word, int32_t(plain), &out)) return uint32_t(out);
    // Compared as unsigned like the instruction itself, so a negative value counts as very large
    // and fails.
    if (psx_ws_is_cull_depth_site(pc))
        return rs_value < uint32_t(psx_ws_depth_bound(mips_simm(word))) ? 1 : 0;
    if (psx_ws_is_cull_vxrange_site(pc))
        return uint32_t(psx_ws_cull_vxrange(int32_t(rs_value), word));
    // One unsigned compare checks both ends of a range, so it widens by two margins, one per side.
    // With immediate 320 and margin 40 the limit is 400; if x was biased by 40 beforehand, x from
    // -40 to 359 passes.
    if (psx_ws_is_cull_range_site(pc))
        return rs_value < uint32_t(mips_simm(word)) + 2u * uint32_t(psx_ws_activation_margin()) ? 1
                                                                                                : 0;
    if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc))
        return uint32_t(psx_ws_cull_sltiu(int32_t(rs_value), int32_t(imm)));
    return plain;
}

uint32_t interp_ws_negsub(uint32_t pc, uint32_t rt_value, uint32_t plain) {
    if (!psx_ws_is_cull_negsub_site(pc)) return plain;
    // Moves a negated bound further out: rt 160 with margin 40 gives -200. Without a margin this
    // equals the plain negation.
    return 0u - rt_value - uint32_t(margin_or_zero());
}

int interp_ws_bltz(uint32_t pc, uint32_t rs_value, int plain_taken) {
    if (psx_ws_auto_cull_on() && ws_cull_bltz_site(pc))
        return psx_ws_cull_bltz(int32_t(rs_value)) != 0;
    return plain_taken;
}

uint32_t interp_ws_lui(uint32_t pc, uint32_t word, uint32_t plain) {
    // The bound is passed as the full value that LUI builds, with the immediate in the upper half.
    if (psx_ws_is_signed_x_bound_site(pc, word))
        return uint32_t(psx_ws_player_x_bound(int32_t(mips_imm(word) << 16)));
    return plain;
}

uint32_t interp_ws_lw(uint32_t pc, uint32_t loaded) {
    // A pc is treated as a plane component before it is tried as a clip bound, so only one change
    // is applied.
    if (psx_ws_is_cull_plane_nx_site(pc)) return uint32_t(psx_ws_plane_nx(int32_t(loaded)));
    if (psx_ws_is_cull_xclip_load_site(pc)) return uint32_t(psx_ws_xclip_bound(int32_t(loaded)));
    return loaded;
}

uint32_t interp_ws_sh(uint32_t pc, uint32_t value) {
    if (!psx_ws_is_backdrop_site(pc)) return value;
    // Sign-extended before widening, so positions left of zero move correctly, then cut back to
    // the 16 bits that SH stores.
    return uint32_t(psx_ws_backdrop_x(mips_sext16(value))) & 0xFFFF;
}

void ws_interp_sites_install(void) {
    // Static storage keeps the table valid after this function returns.
    static constexpr PsxWidescreenSiteHooks kSites = {
        .addi = interp_ws_addi,
        .slt = interp_ws_slt,
        .sltu = interp_ws_sltu,
        .slti = interp_ws_slti,
        .sltiu = interp_ws_sltiu,
        .negsub = interp_ws_negsub,
        .bltz = interp_ws_bltz,
        .lui = interp_ws_lui,
        .lw = interp_ws_lw,
        .sh = interp_ws_sh,
        .backdrop = interp_ws_backdrop,
    };
    psx_enhancement_ws_hooks_install(&kSites);
}

} // extern "C"
