/*
 * Charges instruction fetches to the guest clock by comparing one tag per cached word with the
 * full fetch address. A hit is free; a miss below 0xA0000000 refills the tags of its line, and one
 * at or above it pays a flat cost and leaves them alone. Changes to the tags bump a generation
 * counter that callers can compare. For a lockstep replay the tags are saved at record, swapped in
 * at replay begin and replaced by the live ones at replay end or abort; a begin call out of that
 * order returns 0.
 */
#include "core/cpu/icache.h"

#include <string.h>

#include "core/cpu/cycle_clock.h"
#include "core/lockstep.h"
#include "config/env_switch.h"

extern "C" {
uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
int32_t g_psx_icache_active = -1;
uint32_t g_psx_icache_gen = 1;
}

namespace {

enum ShadowState { kShadowNone = 0, kShadowRecorded = 1, kShadowReplaying = 2 };

int32_t s_icache_switch = -1;
int32_t s_icache_shadow_state = kShadowNone;
uint32_t s_icache_shadow_entry[PSX_ICACHE_WORDS];
uint32_t s_icache_shadow_live[PSX_ICACHE_WORDS];

constexpr uint32_t kInvalidAfterReset = 1;
constexpr uint32_t kUncachedStart = 0xA0000000u;
constexpr uint32_t kUncachedFetchCost = 4;
constexpr uint32_t kLineFillBaseCost = 3;

void copy_tags(uint32_t* dst, const uint32_t* src) {
    memcpy(dst, src, sizeof(g_psx_icache_tv));
    psx_icache_tags_changed();
}

} // namespace

extern "C" void psx_icache_tags_changed(void) {
    // Zero is skipped on overflow: 0xFFFFFFFF is followed by 1.
    if (++g_psx_icache_gen == 0) g_psx_icache_gen = 1;
}

extern "C" int psx_icache_enabled(void) {
    // The environment is asked once; a negative value means not asked yet.
    if (s_icache_switch < 0) s_icache_switch = psx_env_flag_or("PSX_ICACHE", 1);
    return s_icache_switch;
}

extern "C" void psx_icache_reset(void) {
    g_psx_icache_active = psx_icache_enabled();
    // A tag of 1 cannot equal a word-aligned pc, so each entry misses until a line fill reaches
    // it.
    for (uint32_t& tag : g_psx_icache_tv)
        tag = kInvalidAfterReset;
    psx_icache_tags_changed();
}

extern "C" void psx_icache_fetch_miss(CPUState* cpu, uint32_t pc) {
    // A lockstep replay re-runs code whose fetches were paid live, unless the shadow replays
    // the cache exactly as the live call saw it.
    if (g_ls_replay_active && s_icache_shadow_state != kShadowReplaying) return;
    if (g_psx_icache_active < 0) g_psx_icache_active = psx_icache_enabled();
    if (!g_psx_icache_active) return;
    const uint32_t index = psx_icache_index(pc);
    if (g_psx_icache_tv[index] == pc) return;

    // A miss stalls the pipeline: whatever load latency was left to hide is gone.
    cpu->ld_credit[cpu->ld_absorb_reg] = 0;
    cpu->ld_absorb_reg = 0;

    uint32_t cost = kUncachedFetchCost;
    if (pc < kUncachedStart) {
        // The line fills from the fetched word to its end; the words before it stay invalid.
        const uint32_t k = (pc >> 2) & 3;
        const uint32_t line = pc & 0xFFFFFFF0u;
        // For pc 0x80001238, k is 2 and the line starts at 0x80001230. Its tags become 0x80001232,
        // 0x80001236, 0x80001238 and 0x8000123C: the first two have bit 1 set and match no fetch.
        // The cost is 3 + 2 = 5 cycles.
        uint32_t* entry = &g_psx_icache_tv[index & ~3u];
        for (uint32_t w = 0; w < 4; w++)
            entry[w] = line + 4 * w + (w < k ? 2 : 0);
        psx_icache_tags_changed();
        cost = kLineFillBaseCost + (4 - k);
    }
    psx_advance_cycles(cost);
}

extern "C" void psx_icache_fetch_fn(CPUState* cpu, uint32_t pc) {
    psx_icache_fetch_miss(cpu, pc);
}

extern "C" int psx_icache_shadow_record_begin(void) {
    if (s_icache_shadow_state != kShadowNone) return 0;
    copy_tags(s_icache_shadow_entry, g_psx_icache_tv);
    s_icache_shadow_state = kShadowRecorded;
    return 1;
}

extern "C" int psx_icache_shadow_replay_begin(void) {
    if (s_icache_shadow_state != kShadowRecorded) return 0;
    // The live tags have to be saved before the entry tags overwrite them.
    copy_tags(s_icache_shadow_live, g_psx_icache_tv);
    copy_tags(g_psx_icache_tv, s_icache_shadow_entry);
    s_icache_shadow_state = kShadowReplaying;
    return 1;
}

extern "C" void psx_icache_shadow_replay_end(void) {
    if (s_icache_shadow_state != kShadowReplaying) return;
    copy_tags(g_psx_icache_tv, s_icache_shadow_live);
    s_icache_shadow_state = kShadowNone;
}

extern "C" void psx_icache_shadow_abort(void) {
    // With a recording but no replay the live tags were not swapped out, so dropping the state is
    // enough.
    if (s_icache_shadow_state == kShadowReplaying) copy_tags(g_psx_icache_tv, s_icache_shadow_live);
    s_icache_shadow_state = kShadowNone;
}
