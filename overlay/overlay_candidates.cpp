// Native candidates: registration of a library's functions against live RAM, the exact index by
// entry address and the per-page range index.
#include "core/code_coherence.h"
#include "core/memory.h"
#include "platform/mips_isa.h"
#include "core/util/crc32.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_loader_state.h"
#include "overlay/overlay_native.h"

#include <algorithm>

// Decides which compiled functions may stand in for guest code, by comparing their recorded ranges
// with what RAM holds now. cand_register checks a manifest entry, stores a candidate, tests its
// checksum and delay slots against live RAM, then links it by entry address and by RAM page.
// Lookups hash the physical address into an open-addressed table and return the head of a chain
// ordered by tier. Candidates refer to each other by array index, with -1 ending a chain.
OverlayCandidate s_cand[OVERLAY_CAND_CAP];
int s_cand_n = 0;
int s_valid_cand_n = 0;
OverlayIdxSlot s_idx[OVERLAY_IDX_SLOTS];
// An empty page is marked by -1, while static storage starts at 0, so heads and tails must be
// filled with -1 before the first registration.
int32_t s_range_page_head[OVERLAY_RAM_PAGES];
int32_t s_range_page_tail[OVERLAY_RAM_PAGES];
OverlayLazyLink s_range_links[OVERLAY_RANGE_LINK_CAP];
int s_range_link_n = 0;
int s_range_index_overflow = 0;
uint32_t s_range_candidate_generation = 1;

namespace {

constexpr uint32_t kRamBytes = 0x200000;
constexpr uint32_t kKseg0 = 0x80000000u;
// Branch-likely opcodes: not R3000A instructions, so code holding them was not compiled from
// real guest code.
constexpr uint32_t kBranchLikelyFirst = 0x14, kBranchLikelyLast = 0x17;

enum WordKind { kPlain, kBranch, kRefuse };

// Sorts a word by its effect on the delay slot check: kBranch has a slot to examine, kRefuse
// condemns the whole function, and kPlain needs nothing. REGIMM words other than the four known
// branches are refused, as are coprocessor condition branches.
WordKind classify(uint32_t w) {
    const uint32_t op = mips_op(w);
    if (op == MIPS_OP_SPECIAL)
        return (mips_funct(w) == MIPS_FN_JR || mips_funct(w) == MIPS_FN_JALR) ? kBranch : kPlain;
    if (op == MIPS_OP_REGIMM) {
        const uint32_t rt = mips_rt(w);
        return (rt == MIPS_RI_BLTZ || rt == MIPS_RI_BGEZ || rt == MIPS_RI_BLTZAL ||
                rt == MIPS_RI_BGEZAL)
                   ? kBranch
                   : kRefuse;
    }
    if (op >= MIPS_OP_J && op <= MIPS_OP_BGTZ) return kBranch;
    if (op >= kBranchLikelyFirst && op <= kBranchLikelyLast) return kRefuse;
    if (op >= MIPS_OP_COP0 && op <= MIPS_OP_COP3 && mips_rs(w) == MIPS_COP_BC) return kRefuse;
    return kPlain;
}

// Assembles the word little-endian from bytes, with no bounds check; callers pass offsets that
// ranges_sound has already confined to RAM.
uint32_t ram_word(uint32_t offset) {
    return uint32_t(ram[offset]) | uint32_t(ram[offset + 1]) << 8 |
           uint32_t(ram[offset + 2]) << 16 | uint32_t(ram[offset + 3]) << 24;
}

// Takes physical offsets. A range may end exactly at the top of RAM: start 0x1FFFFC with length 4
// passes, with length 8 it fails.
bool ranges_sound(const uint32_t* starts, const uint32_t* lengths, int count) {
    if (count < 1 || count > OVERLAY_MAX_RANGES) return false;
    for (int i = 0; i < count; ++i)
        if ((starts[i] & 3) || starts[i] >= kRamBytes || lengths[i] < 4 || (lengths[i] & 3) ||
            uint64_t(starts[i]) + lengths[i] > kRamBytes)
            return false;
    return true;
}

void link_candidate_pages(int c) {
    const OverlayCandidate& k = s_cand[c];
    bool linked[OVERLAY_RAM_PAGES] = {};
    for (int r = 0; r < k.range_count; ++r) {
        const uint32_t start = k.range_start[r];
        if (start >= kRamBytes) continue;
        // cand_register has ensured a length of at least 4, so subtracting 1 cannot go below the
        // start.
        const uint32_t last =
            std::min<uint32_t>((uint64_t(start) + k.range_len[r] - 1) >> 12, OVERLAY_RAM_PAGES - 1);
        for (uint32_t page = start >> 12; page <= last; ++page) {
            if (linked[page]) continue;
            // Links already made are kept, so after an overflow the page lists are incomplete and
            // the flag is what tells readers so.
            if (s_range_link_n >= OVERLAY_RANGE_LINK_CAP) {
                s_range_index_overflow = 1;
                return;
            }
            linked[page] = true;
            const int l = s_range_link_n++;
            s_range_links[l] = {c, -1};
            if (s_range_page_tail[page] >= 0)
                s_range_links[s_range_page_tail[page]].next = l;
            else
                s_range_page_head[page] = l;
            s_range_page_tail[page] = l;
        }
    }
}

// Puts the candidate into its address's chain: higher tiers first, newest first within a tier.
void index_candidate(int c) {
    const uint32_t key = s_cand[c].entry;
    uint32_t slot = overlay_entry_hash(key);
    for (int probes = 0; probes < OVERLAY_IDX_SLOTS; ++probes, slot = (slot + 1) & 0xFFFF) {
        OverlayIdxSlot& s = s_idx[slot];
        if (s.key == key) {
            int prev = -1, at = s.cand;
            // Stops at the first candidate of equal or lower tier. In a chain of tiers 2, 2, 1, a
            // new tier 2 goes to the front and a new tier 1 lands just before the old 1.
            while (at >= 0 && s_cand[at].tier > s_cand[c].tier) {
                prev = at;
                at = s_cand[at].next;
            }
            s_cand[c].next = at;
            if (prev < 0)
                s.cand = c;
            else
                s_cand[prev].next = c;
            return;
        }
        // A zero key marks a free slot and ends the probe. Lookups stop there too, so clearing a
        // single key would hide entries that were placed beyond it.
        if (s.key == 0) {
            s.key = key;
            s.cand = c;
            s_cand[c].next = -1;
            return;
        }
    }
}

} // namespace

extern "C" {

// Returns 1 when each branch in the ranges has its delay slot inside them as well. The slot
// executes with the branch, so leaving it out would let it change in RAM without altering the
// checksum.
int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lengths, int count) {
    if (!ranges_sound(starts, lengths, count)) return 0;
    for (int i = 0; i < count; ++i) {
        for (uint32_t j = starts[i]; j < starts[i] + lengths[i]; j += 4) {
            const WordKind k = classify(ram_word(j));
            if (k == kRefuse) return 0;
            if (k != kBranch) continue;
            const uint32_t slot = j + 4;
            // A branch in the last word of RAM, at 0x1FFFFC, would have its slot beyond the end.
            if (j > 0x1FFFFB) return 0;
            bool inside = false;
            // The slot may lie in another range: with 0x1000 length 8 and 0x1008 length 4, a
            // branch at 0x1004 has its slot in the second.
            for (int r = 0; r < count && !inside; ++r)
                inside = starts[r] <= slot && slot <= starts[r] + lengths[r] - 4;
            if (!inside) return 0;
            const uint32_t d = ram_word(slot);
            const uint32_t op = mips_op(d);
            // A control transfer inside a delay slot is refused too.
            if (mips_is_control_transfer(d) ||
                (op >= kBranchLikelyFirst && op <= kBranchLikelyLast) ||
                (op >= MIPS_OP_COP0 && op <= MIPS_OP_COP3 && mips_rs(d) == MIPS_COP_BC))
                return 0;
        }
    }
    return 1;
}

// Runs one checksum across all ranges in list order, so the same ranges in another order generally
// give another value. Bounds are not checked here; the caller must pass physical ranges within
// RAM.
uint32_t overlay_ranges_crc(const uint32_t* starts, const uint32_t* lengths, int count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < count; ++i)
        crc = crc32_update(crc, ram + starts[i], lengths[i]);
    return ~crc;
}

// Returns 1 once the candidate is stored, even if RAM does not match it at present; state tells
// the two apart. The checks use e->entry while the index uses physical_entry, so both must name
// the same function.
int cand_register(uint32_t physical_entry, OverlayGeneratedFn fn, const OverlayManifestEntry* e,
                  int owner, int tier) {
    if (s_cand_n >= OVERLAY_CAND_CAP) {
        ++s_cand_overflow;
        return 0;
    }
    if (!e || !e->valid || e->range_count < 1 || e->range_count > OVERLAY_MAX_RANGES) return 0;
    if (e->entry < kKseg0 || e->entry >= kKseg0 + kRamBytes || (e->entry & 3)) return 0;
    bool inside = false;
    for (uint32_t i = 0; i < e->range_count; ++i) {
        const uint64_t s = e->range_start[i], len = e->range_len[i];
        if (s < kKseg0 || s >= kKseg0 + kRamBytes || (s & 3) || len < 4 || (len & 3) ||
            s + len > kKseg0 + kRamBytes)
            return 0;
        // Ranges are half-open, so adjacent ones are accepted: 0x80010000 length 0x10 may be
        // followed by 0x80010010. Overlapping ones are refused.
        for (uint32_t j = 0; j < i; ++j)
            if (s < uint64_t(e->range_start[j]) + e->range_len[j] && e->range_start[j] < s + len)
                return 0;
        if (s <= e->entry && e->entry <= s + len - 4) inside = true;
    }
    if (!inside) return 0;
    // The slot is taken only after every check has passed, so a refused entry uses no capacity.
    const int c = s_cand_n++;
    OverlayCandidate& k = s_cand[c];
    k = OverlayCandidate{};
    k.entry = physical_entry;
    k.fn = fn;
    k.range_count = int32_t(e->range_count);
    uint32_t gen = 0;
    for (int i = 0; i < k.range_count; ++i) {
        k.range_start[i] = e->range_start[i] & 0x1FFFFFFFu;
        k.range_len[i] = e->range_len[i];
        overlay_watch_set_range(k.range_start[i], k.range_len[i]);
        // Records the page generations that go with the validation below, summed over the ranges.
        gen += overlay_watch_pagegen_sum(k.range_start[i], k.range_len[i]);
    }
    k.crc = e->crc;
    k.validated_gen = gen;
    k.owner = owner;
    k.tier = uint8_t(tier);
    k.next = -1;
    // Delay slots are examined only when the checksum matches, since otherwise RAM holds different
    // code from what was compiled.
    const bool valid = overlay_ranges_crc(k.range_start, k.range_len, k.range_count) == k.crc &&
                       ranges_delay_slots_hashed(k.range_start, k.range_len, k.range_count);
    k.state = valid ? 0 : 1;
    index_candidate(c);
    if (physical_entry < kRamBytes && !(physical_entry & 3)) {
        const uint32_t w = physical_entry >> 2;
        s_exact_entry_bitmap[w >> 5] |= 1u << (w & 31);
        overlay_loader_entries_changed();
    }
    link_candidate_pages(c);
    // Zero is skipped when the counter wraps, here and in overlay_loader_entries_changed.
    if (++s_range_candidate_generation == 0) s_range_candidate_generation = 1;
    if (valid) ++s_valid_cand_n;
    return 1;
}

void overlay_loader_entries_changed(void) {
    if (++g_overlay_entries_gen == 0) g_overlay_entries_gen = 1;
}

// Masking makes 0x80010000 and 0xA0010000 both test 0x10000. A 1 means only that native code may
// start there: the bit can come from a manifest whose library is not loaded, or from a candidate
// that failed validation.
int overlay_loader_is_candidate(uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFFu;
    if (!s_active || p >= kRamBytes || (p & 3)) return 0;
    const uint32_t w = p >> 2;
    return (s_exact_entry_bitmap[w >> 5] >> (w & 31)) & 1;
}

// Expects a physical address, the form in which keys are stored. The head has the highest tier and
// is the newest within it, but its state is not examined, so the caller must check that and follow
// next if needed.
int overlay_loader_candidate_head(uint32_t physical_entry) {
    uint32_t slot = overlay_entry_hash(physical_entry);
    for (int probes = 0; probes < OVERLAY_IDX_SLOTS; ++probes, slot = (slot + 1) & 0xFFFF) {
        if (s_idx[slot].key == physical_entry) return s_idx[slot].cand;
        if (s_idx[slot].key == 0) return -1;
    }
    return -1;
}

int overlay_loader_registered_count(void) {
    return s_valid_cand_n;
}

} // extern "C"
