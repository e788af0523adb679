// Timed runs' steps worked out for replay, and the execution-map bits a replay owes.
#include "core/cpu/interp_blocks_internal.h"

namespace interp_blocks {

// Register values do not enter: every access is taken as the loop's own RAM access, the only
// kind a replay goes on past.
__attribute__((noinline)) void time_run(const CPUState* cpu, const Op* first, Snap* snaps,
                                        const void* const* replay_labels) {
    // Only the record is copied in, so nothing below may read another field of t.
    CPUState t;
    std::memcpy(t.ld_credit, cpu->ld_credit, kRecordBytes);
    uint8_t* const credit = t.ld_credit;
    uint32_t cycles = 0;
    const uint32_t n = first->run_len;
    // Snapshot k is the state before op k and snapshot n the exit, so snaps must have room for
    // run_len + 1 entries.
    for (uint32_t k = 0;; ++k) {
        Snap& sn = snaps[k];
        std::memcpy(sn.record, t.ld_credit, kRecordBytes);
        sn.cycles = cycles;
        sn.clean = t.ld_pending_reg == PSX_LD_NO_REG &&
                   credit[PSX_LD_NO_REG] == t.ld_pending_credit && t.ld_last_reg == PSX_LD_NO_REG;
        sn.hot = 0;
        for (uint32_t r = 0; r < 32; ++r)
            sn.hot |= uint32_t(credit[r] != 0) << r;
        if (k == n) break;
        const Op& o = first[k];
        // A credit left on the absorbing register pays for the issue cycle; otherwise the clock
        // does.
        uint8_t& absorb = credit[t.ld_absorb_reg];
        if (absorb)
            --absorb;
        else
            ++cycles;
        if (o.kind >= kLB && o.kind <= kLW) {
            if (o.rs) credit[o.rs] = 0;
            // The retire comes before the cycle sum because it can change ld_last_reg, which the
            // sum tests. With no credit and no last register a load adds 1 + 5 + 2 = 8 cycles,
            // otherwise 1 + 5 = 6.
            psx_ld_retire(&t, o.rt);
            credit[t.ld_absorb_reg] = 0;
            t.ld_absorb_reg = 0;
            t.ld_pending_credit = 5;
            cycles += 5 + (t.ld_last_reg == PSX_LD_NO_REG ? 2 : 0);
            t.ld_pending_reg = o.rt;
            continue;
        }
        if (o.flags & kClears) {
            credit[o.clr[0]] = 0;
            credit[o.clr[1]] = 0;
            credit[o.clr[2]] = 0;
        }
        psx_ld_retire(&t, PSX_LD_NO_CANCEL);
        // The credit is noted after this op's own issue and retire, then zeroed as if the stall
        // took it all; the stall itself is not in cycles.
        if (o.kind == kMFHI || o.kind == kMFLO) {
            uint8_t& stalled = credit[t.ld_absorb_reg];
            sn.stall_credit = stalled;
            stalled = 0;
        }
    }
    for (uint32_t k = 0; k < n; ++k)
        const_cast<Op*>(first)[k].r_label = replay_labels[first[k].r_next];
    ++block_loop().timings;
    // When the exit record equals the entry record, replay_starts can begin the next pass without
    // comparing records.
    const bool steady = std::memcmp(snaps[n].record, snaps[0].record, kRecordBytes) == 0;
    snaps[0].valid = steady ? kValid | kSteady : kValid;
    snaps[n].valid = !steady ? 0 : (first->flags & kWhole) ? kExitSteady | kExitLoop : kExitSteady;
}

__attribute__((cold, noinline)) void unmark_after(const Block* b, const Op* at,
                                                  const uint32_t bits[2]) {
    for (const Op* o = at + 1; o < b->ops + b->n_ops; ++o) {
        // An op whose word is neither of the block's two fails the next test and keeps its bit.
        const uint32_t k = o->mark == b->mark_word[0] ? 0 : 1;
        if (o->mark == b->mark_word[k] && (bits[k] & o->mark_bit)) *o->mark &= ~o->mark_bit;
    }
}

__attribute__((cold, noinline)) void pay_marks(const Block* b, const Op* from, const Op* to) {
    for (const Op* o = from; o < to; ++o) {
        // The page bit is set only along with a missing op bit, as in mark_current.
        if (*o->mark & o->mark_bit) continue;
        *o->mark |= o->mark_bit;
        *b->page_word |= b->page_bit;
    }
}

} // namespace interp_blocks
