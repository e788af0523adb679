/*
 * Gathers what the emulated machine reports through C hooks into file-level state and hands it out
 * through getters. A kernel call goes to a ring slot and a hashed count table; a dispatch target
 * goes first to the cycle watch, then to the one-shot range test. The PC probe table is filled by
 * a reset, then adds, then an arm call, and adding alone does not arm it. Addresses for the cycle
 * watch and the probes are cut to their low 29 bits before they are stored or compared, while the
 * range test uses targets as given.
 */
#include "debug/diag_hooks.h"

#include "core/cpu/cycle_clock.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/generated_contract.h"
#include "core/interrupts.h"
#include "config/env_switch.h"
#include "core/util/log.h"
#include "debug/debug_cpu.h"
#include "core/session_values.h"
#include "platform/lazy_array.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

int s_fmv_quiet = 0;
int s_fmv_quiet_allowed = -1; // read once

platform::LazyArray<BiosCallEntry, DEBUG_BIOSCALL_RING> s_bioscall_ring;
// Number of the next record, and so also the count of records made since the last reset.
uint64_t s_bioscall_seq = 0;
BiosCallUnique s_bioscall_unique[DEBUG_BIOSCALL_UNIQUE];
uint64_t s_bioscall_unique_count = 0;

struct CycWatch {
    bool armed = false;
    uint32_t anchor = 0, end = 0;
    bool in_region = false;
    uint64_t region_start = 0;
    // No masked address can equal this start value, so the first reach is not taken for a repeat.
    uint32_t last_phys = 0xFFFFFFFFu;
    uint64_t last_cycle = ~0ull;
    uint32_t hits = 0, max_hits = 16;
    CycWatchHit ring[DEBUG_CYC_WATCH_HITS];
} s_cyc;

DirtyBreakState s_dirty_break;

PcProbe s_pc_probe[DEBUG_PC_PROBES];
int s_pc_probe_n = 0;
bool s_pc_probe_armed = false;
uint32_t s_pc_probe_sample_max = 32;

uint32_t frame_now() {
    return uint32_t(psx_frame_count());
}

// Works in one of two modes chosen by end. With end 0 each reach of the anchor stores the absolute
// cycle count; otherwise the anchor opens a region and the end closes it, storing the difference.
// Anchor at cycle 1000 and end at 1450 stores 450.
void cyc_observe(uint32_t target) {
    if (!s_cyc.armed) return;
    // Drops the segment bits, so 0x80044580 and 0xA0044580 both become 0x00044580.
    const uint32_t phys = target & 0x1FFFFFFF;
    const uint64_t c = psx_get_cycle_count();
    // The same address reported twice at one cycle count is one reach; without this test it would
    // count twice.
    if (phys == s_cyc.last_phys && c == s_cyc.last_cycle) return;
    s_cyc.last_phys = phys;
    s_cyc.last_cycle = c;
    if (s_cyc.end != 0) {
        if (!s_cyc.in_region) {
            if (phys == s_cyc.anchor) {
                s_cyc.in_region = true;
                s_cyc.region_start = c;
            }
            return;
        }
        // An anchor met again inside the region does not restart the timing.
        if (phys != s_cyc.end) return;
        s_cyc.ring[s_cyc.hits % DEBUG_CYC_WATCH_HITS] = {s_cyc.hits, phys, c - s_cyc.region_start};
        ++s_cyc.hits;
        s_cyc.in_region = false;
        if (s_cyc.hits >= s_cyc.max_hits) s_cyc.armed = false;
        return;
    }
    if (phys != s_cyc.anchor) return;
    if (s_cyc.hits < s_cyc.max_hits)
        s_cyc.ring[s_cyc.hits % DEBUG_CYC_WATCH_HITS] = {s_cyc.hits, phys, c};
    ++s_cyc.hits;
    if (s_cyc.hits >= s_cyc.max_hits) s_cyc.armed = false;
}

void pc_probe_add(uint32_t pc) {
    pc &= 0x1FFFFFFF;
    // A free row has pc 0, so address 0 cannot be a probe. This also drops list pieces that are
    // not numbers, which parse as 0.
    if (pc == 0) return;
    for (int i = 0; i < s_pc_probe_n; ++i)
        if (s_pc_probe[i].pc == pc) return;
    // A full table drops further addresses without a report.
    if (s_pc_probe_n >= DEBUG_PC_PROBES) return;
    s_pc_probe[s_pc_probe_n++].pc = pc;
}

template <size_t N> void pc_probe_add_all(const uint32_t (&pcs)[N]) {
    for (uint32_t pc : pcs)
        pc_probe_add(pc);
}

} // namespace

extern "C" uint32_t debug_guest_ra(void) {
    return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0;
}

extern "C" uint32_t debug_guest_sp(void) {
    return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0;
}

extern "C" int debug_server_set_fmv_quiet(int on) {
    // -1 means not read yet, so the environment is consulted on the first call and again after
    // debug_diag_hooks_reset.
    if (s_fmv_quiet_allowed < 0) {
        s_fmv_quiet_allowed = psx_env_live_flag_or("PSX_DEBUG_FMV_QUIET", 1);
    }
    s_fmv_quiet = on && s_fmv_quiet_allowed ? 1 : 0;
    return s_fmv_quiet;
}

extern "C" int debug_server_fmv_quiet(void) {
    return s_fmv_quiet ? 1 : 0;
}

extern "C" void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0,
                                    uint32_t a1, uint32_t a2, uint32_t a3, uint32_t ra) {
    const uint64_t n = s_bioscall_seq++;
    s_bioscall_ring[n % DEBUG_BIOSCALL_RING] = {
        n,           table,
        index,       func,
        a0,          a1,
        a2,          a3,
        ra,          psx_dispatcher()->current_func_addr,
        frame_now(), uint8_t(psx_get_in_exception() ? 1 : 0)};
    // Start slot of an open-addressed search. Table 0xB0 with index 61 gives 44 ^ 26413 = 26369,
    // which is slot 1793 modulo 2048.
    uint32_t h = ((table / 4) ^ (index * 433)) & 0xFFFF;
    // 1024 steps of two neighbouring slots visit each of the 2048 slots once. When the table is
    // full and holds no match, the call stays in the ring but is not counted here.
    for (int probe = 0; probe < 1024; ++probe, h += 2) {
        for (uint32_t slot : {h % DEBUG_BIOSCALL_UNIQUE, (h + 1) % DEBUG_BIOSCALL_UNIQUE}) {
            BiosCallUnique& u = s_bioscall_unique[slot];
            // A free slot ends the search: rows are not removed one by one, so a matching row
            // cannot lie beyond it.
            if (u.count == 0) {
                u = {table, index, 1};
                ++s_bioscall_unique_count;
                return;
            }
            if (u.table == table && u.index == index) {
                ++u.count;
                return;
            }
        }
    }
}

extern "C" uint64_t debug_bioscall_seq(void) {
    return s_bioscall_seq;
}

// Points into the live ring, where records 4464 and 70000 share a slot; the entry's seq tells
// which one it holds.
extern "C" const BiosCallEntry* debug_bioscall_entry(uint64_t n) {
    return &s_bioscall_ring[n % DEBUG_BIOSCALL_RING];
}

extern "C" uint64_t debug_bioscall_unique_count(void) {
    return s_bioscall_unique_count;
}

extern "C" const BiosCallUnique* debug_bioscall_unique_table(void) {
    return s_bioscall_unique;
}

extern "C" void debug_cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits) {
    debug_cyc_watch_clear();
    s_cyc.anchor = anchor & 0x1FFFFFFF;
    s_cyc.end = end & 0x1FFFFFFF;
    // The limit stays within the ring, so no hit overwrites an earlier one; asking for 5000 stops
    // at 1024.
    s_cyc.max_hits = max_hits == 0 ? 16u : std::min<uint32_t>(max_hits, DEBUG_CYC_WATCH_HITS);
    s_cyc.armed = true;
}

extern "C" void debug_cyc_watch_clear(void) {
    s_cyc = CycWatch{};
}

extern "C" int debug_cyc_watch_armed(void) {
    return s_cyc.armed ? 1 : 0;
}

// Rows 0 to hits - 1 are filled. They survive the watch stopping at its limit, until it is armed
// again or cleared.
extern "C" uint32_t debug_cyc_watch_hits(const CycWatchHit** ring) {
    if (ring) *ring = s_cyc.ring;
    return s_cyc.hits;
}

// A new range forgets the last trigger's latch; the hit count runs over the whole run.
extern "C" void debug_dirty_break_arm(uint32_t lo, uint32_t hi) {
    const uint64_t hits = s_dirty_break.hits;
    s_dirty_break = DirtyBreakState{};
    s_dirty_break.armed = 1;
    s_dirty_break.lo = lo;
    s_dirty_break.hi = hi;
    s_dirty_break.hits = hits;
}

// Disarms only: the latch of the last trigger stays readable.
extern "C" void debug_dirty_break_clear(void) {
    s_dirty_break.armed = 0;
}

extern "C" void debug_dirty_break_state(DirtyBreakState* out) {
    if (out) *out = s_dirty_break;
}

extern "C" int debug_server_dirty_break_maybe_pause(uint32_t target, CPUState* cpu) {
    // Comes before the armed test so that the cycle watch sees each target even while the break is
    // off.
    cyc_observe(target);
    DirtyBreakState& b = s_dirty_break;
    // The range is half open and compared unmasked: lo 0x80044000 does not match target
    // 0x00044000, and lo equal to hi never fires.
    if (!b.armed || target < b.lo || target >= b.hi) return 0;
    b.armed = 0; // one shot
    ++b.hits;
    b.target = target;
    // Registers 31, 4 to 7 and 29 are the MIPS return address, the first four arguments and the
    // stack pointer.
    b.ra = cpu ? cpu->gpr[31] : 0;
    b.a0 = cpu ? cpu->gpr[4] : 0;
    b.a1 = cpu ? cpu->gpr[5] : 0;
    b.a2 = cpu ? cpu->gpr[6] : 0;
    b.a3 = cpu ? cpu->gpr[7] : 0;
    b.sp = cpu ? cpu->gpr[29] : 0;
    b.frame = frame_now();
    return 1;
}

extern "C" void pc_probe_parse_list(const char* list) {
    if (!list || !*list) return;
    char text[512];
    // strtok_r writes into the text it splits, so it gets a copy; strncpy leaves a cut copy
    // unterminated, hence the next line.
    std::strncpy(text, list, sizeof text - 1);
    text[sizeof text - 1] = 0;
    char* save = nullptr;
    // Base 0 reads 0x44580 as hex and 279936 as the same address in decimal, but a leading 0 means
    // octal: 044580 stops at the 8 and gives 293.
    for (char* piece = strtok_r(text, ", \t\n", &save); piece;
         piece = strtok_r(nullptr, ", \t\n", &save))
        pc_probe_add(uint32_t(std::strtoul(piece, nullptr, 0)));
}

extern "C" void pc_probe_arm_qj_intro_defaults(void) {
    pc_probe_add_all(
        {0x44580u, 0x44C80u, 0x44CB0u, 0x44CDCu, 0x44D10u, 0x44D18u, 0x44DA4u, 0x44E58u, 0x44EC8u});
}

// Shares 0x44580 and 0x44DA4 with the intro set, so adding both to an empty table fills 9 + 8 - 2
// = 15 of the 16 rows.
extern "C" void pc_probe_arm_qj_intro_ot_defaults(void) {
    pc_probe_add_all(
        {0x44580u, 0x440A0u, 0x44120u, 0x44154u, 0x441A8u, 0x441C0u, 0x44268u, 0x44DA4u});
}

extern "C" void pc_probe_arm_qj_intro_wood_defaults(void) {
    pc_probe_add_all(
        {0x6A52Cu, 0x6A564u, 0x6A57Cu, 0x6A590u, 0x6A5B4u, 0x6A610u, 0x6A69Cu, 0x6A6B8u});
}

extern "C" void pc_probe_arm_qj_intro_depth_defaults(void) {
    pc_probe_add_all(
        {0x6A608u, 0x23094u, 0x53E10u, 0x440A0u, 0x44580u, 0x441A8u, 0x52F98u, 0x444ECu, 0x44DA4u});
}

extern "C" void pc_probe_arm_qj_intro_wood_dl_defaults(void) {
    pc_probe_add_all(
        {0x6AAF0u, 0x6AB58u, 0x6ACE0u, 0x6A52Cu, 0x6A608u, 0x6AE90u, 0x6AD20u, 0x44580u});
}

extern "C" void pc_probe_add_preset(long preset) {
    switch (preset) {
    case 0:
        break;
    case 2:
        pc_probe_arm_qj_intro_ot_defaults();
        break;
    case 3:
        pc_probe_arm_qj_intro_wood_defaults();
        break;
    case 4:
        pc_probe_arm_qj_intro_depth_defaults();
        break;
    case 5:
        pc_probe_arm_qj_intro_wood_dl_defaults();
        break;
    default:
        pc_probe_arm_qj_intro_defaults();
        break;
    }
}

extern "C" void pc_probe_reset(uint32_t sample_max) {
    // Whole rows are cleared because pc_probe_add sets nothing but pc.
    std::memset(s_pc_probe, 0, sizeof s_pc_probe);
    s_pc_probe_n = 0;
    s_pc_probe_armed = false;
    s_pc_probe_sample_max = sample_max;
}

extern "C" int pc_probe_arm_if_any(void) {
    if (s_pc_probe_n > 0) s_pc_probe_armed = true;
    return s_pc_probe_n;
}

extern "C" int pc_probe_count(void) {
    return s_pc_probe_n;
}

extern "C" int pc_probe_armed(void) {
    return s_pc_probe_armed ? 1 : 0;
}

extern "C" uint32_t pc_probe_sample_max(void) {
    return s_pc_probe_sample_max;
}

extern "C" const PcProbe* pc_probe_table(void) {
    return s_pc_probe;
}

extern "C" void pc_probe_arm_from_env(void) {
    const char* intro = psx_env_live("PSX_QJ_INTRO_PROBE");
    const char* list = psx_env_live("PSX_PC_PROBE");
    const bool want_intro = psx_switch_truth(intro, 0);
    const bool want_list = list && *list;
    if (!want_intro && !want_list) return;
    // Reached only when a variable asks for probes, so otherwise a table set up earlier is kept.
    pc_probe_reset(48);
    // The preset goes in first and the list takes what is left: after the 9 intro addresses, 7
    // rows remain.
    if (want_intro) pc_probe_add_preset(std::strtol(intro, nullptr, 0));
    if (want_list) pc_probe_parse_list(list);
    if (pc_probe_arm_if_any() > 0) psx_log_info("pc_probe armed (%d pcs)\n", s_pc_probe_n);
}

extern "C" void debug_server_log_probe(void) {}
extern "C" void debug_server_log_sio_write(uint32_t, uint32_t, uint8_t) {}
extern "C" void debug_server_cyc_observe(void) {}
extern "C" void debug_server_log_call_entry_cpu(void) {}

extern "C" void debug_server_log_call_entry_fn(uint32_t entry) {
    g_psx_last_fn_entry = entry;
}

extern "C" void debug_diag_hooks_reset(void) {
    s_fmv_quiet = 0;
    s_fmv_quiet_allowed = -1;
    s_bioscall_ring.clear();
    s_bioscall_seq = 0;
    std::memset(s_bioscall_unique, 0, sizeof s_bioscall_unique);
    s_bioscall_unique_count = 0;
    // Also brings back the default limit of 16 hits.
    debug_cyc_watch_clear();
    s_dirty_break = DirtyBreakState{};
    pc_probe_reset(32);
}
