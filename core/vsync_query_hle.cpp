/*
 * Carries out one configured guest routine in host code when it is called with a0 = -1,
 * reproducing its register, stack and timing effects. The try entry compares pc with the
 * configured address and hands over to the enter entry, which checks the switch, the argument,
 * precise mode and two pointer words before it commits. A result of 0 means the routine was not
 * carried out; 1 means it was, with cpu->pc at the return address. Between the checks and the
 * replay, event_horizon may move the clock ahead for chosen call sites while the disc loads.
 */
#include "core/vsync_query_hle.h"

#include "core/cpu/cycle_clock.h"
#include "core/cpu/exception_entry.h"
#include "core/cpu/generated_contract.h"
#include "core/cpu/icache.h"
#include "core/interrupts.h"
#include "core/cpu/load_timing.h"
#include "core/cpu/precise_slice.h"
#include "core/report_json.h"
#include "core/bus_devices.h"

namespace {

constexpr uint32_t kGpustat = 0x1F801814u;
constexpr uint32_t kTimer1Counter = 0x1F801110u;
constexpr uint32_t kDataPage = 0x80090000u; // the routine's lui of its variables' page
constexpr uint32_t kMaxSites = 48;
constexpr uint32_t kMinJump = 65; // nearer events are not worth a jump
// A longer distance is dropped, not clipped, which also rejects 0xFFFFFFFF.
constexpr uint32_t kMaxJump = 1200000;

constexpr uint32_t kR2 = 2, kR3 = 3, kA0 = 4, kS0 = 16, kS1 = 17, kSp = 29, kRa = 31;
constexpr uint32_t bit(uint32_t r) {
    return 1u << r;
}

// 0 means no routine is configured, and the try entry then declines every pc.
uint32_t s_cfg_func = 0;
uint32_t s_cfg_counter = 0;
uint32_t s_cfg_gpustat_ptr = 0;
uint32_t s_cfg_timer1_ptr = 0;
uint32_t s_cfg_timer1_cache = 0;

int32_t s_enabled = 1;
int32_t s_horizon_enabled = 1;
int32_t s_extra_horizon_enabled = 1;
int32_t s_horizon_any = 0;

struct SiteList {
    uint32_t pc[kMaxSites];
    uint32_t count;

    bool has(uint32_t at) const {
        for (uint32_t i = 0; i < count; ++i)
            if (pc[i] == at) return true;
        return false;
    }
    void add(uint32_t at) {
        // Zero, duplicates and sites beyond the 48th are dropped without a report.
        if (at == 0 || has(at) || count == kMaxSites) return;
        pc[count++] = at;
    }
};
SiteList s_horizon_sites{};
SiteList s_extra_horizon_sites{};

// Each call raises s_calls and exactly one of s_handled and the three fallback counters. The reset
// function leaves all of these totals standing.
uint64_t s_calls = 0, s_handled = 0;
uint64_t s_fallback_mode = 0, s_fallback_diagnostic = 0, s_fallback_layout = 0;
uint64_t s_horizon_hits = 0, s_horizon_cycles = 0;
uint64_t s_extra_horizon_hits = 0, s_extra_horizon_cycles = 0;

// While the disc loads, a call from a listed polling site first moves the clock to the next
// device event: the game would only spin until then.
void event_horizon(CPUState* cpu) {
    // Sites are matched by the call's return address, not by the address of the calling
    // instruction.
    const uint32_t site = cpu->gpr[kRa];
    const bool registered = s_horizon_sites.has(site);
    // A site on both lists counts as a main one, so the extra switch does not affect it.
    const bool extra = !registered && s_extra_horizon_sites.has(site);
    if (!s_horizon_enabled || !g_bus_devices.cdrom.load_in_progress()) return;
    // With s_horizon_any set every caller passes, even an extra site whose own switch is off.
    if (!(s_horizon_any || registered || (extra && s_extra_horizon_enabled))) return;
    psx_devices_mmio_sync(); // the distance is measured from the present
    uint32_t g = cycles_to_next_event();
    // When the nearest event is too close, the drive's next interrupt may set the distance
    // instead: g = 20 with cd = 5000 jumps 5000 cycles, while cd = 40 leaves g at 20 and no jump
    // is made.
    if (g < kMinJump) {
        const uint32_t cd = g_bus_devices.cdrom.cycles_to_irq(0xFFFFFFFFu);
        if (cd >= kMinJump && cd != 0xFFFFFFFFu) g = cd;
    }
    if (g < kMinJump || g > kMaxJump) return;
    psx_advance_cycles(g);
    if (extra) {
        ++s_extra_horizon_hits;
        s_extra_horizon_cycles += g;
    } else {
        ++s_horizon_hits;
        s_horizon_cycles += g;
    }
}

void store_word(CPUState* cpu, uint32_t store_pc, uint32_t address, uint32_t value) {
    // Set before the write, so code reached by the write already finds the guest instruction's
    // address here.
    g_debug_last_store_pc = store_pc;
    cpu->write_word(address, value);
}

// base is a register number; it becomes the one-bit mask that the timed load takes.
uint32_t load_word(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t base) {
    return psx_cyc_load_word(cpu, address, rt, bit(base));
}

// The routine, instruction by instruction as its compiled form charges it: fetches per 16-byte
// line, one step per instruction with the registers it touches, timed loads. The two device
// reads are charged but not made: their values are dead in the routine.
void perform(CPUState* cpu, uint32_t f, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
             uint32_t timer1_cache) {
    uint32_t* r = cpu->gpr;
    psx_icache_fetch(cpu, f);
    psx_cyc_step(cpu, bit(kR2));
    r[kR2] = kDataPage;
    r[kR2] = load_word(cpu, gpustat_ptr, kR2, kR2);
    psx_cyc_step(cpu, bit(kR3));
    r[kR3] = kDataPage;
    r[kR3] = load_word(cpu, timer1_ptr, kR3, kR3);

    psx_icache_fetch(cpu, f + 0x10);
    psx_cyc_step(cpu, bit(kSp));
    // The 32-byte frame holds ra, s1 and s0 at +24, +20 and +16. The stores are really made, so
    // the guest stack ends up with these words.
    r[kSp] -= 32;
    psx_cyc_step(cpu, bit(kSp) | bit(kRa));
    store_word(cpu, f + 0x14, r[kSp] + 24, r[kRa]);
    psx_cyc_step(cpu, bit(kS1) | bit(kSp));
    store_word(cpu, f + 0x18, r[kSp] + 20, r[kS1]);
    psx_cyc_step(cpu, bit(kS0) | bit(kSp));
    store_word(cpu, f + 0x1C, r[kSp] + 16, r[kS0]);

    psx_icache_fetch(cpu, f + 0x20);
    psx_cyc_load_word_timing_only(cpu, kGpustat, kS0, bit(kR2));
    // s0 takes 0 in place of the status word; the caller's s0 comes back from the stack before the
    // return.
    r[kS0] = 0;
    psx_cyc_load_word_timing_only(cpu, kTimer1Counter, kR2, bit(kR3));
    r[kR2] = 0;
    psx_cyc_step(cpu, bit(kR3));
    r[kR3] = kDataPage;
    r[kR3] = load_word(cpu, timer1_cache, kR3, kR3);

    psx_icache_fetch(cpu, f + 0x30);
    psx_cyc_step(cpu, 0);
    psx_cyc_step(cpu, bit(kR2) | bit(kR3));
    // r2 is 0 here, so a cached value of 5 gives 0xFFFFFFFB, and s1 becomes 0xFFFB. Neither
    // reaches the caller: r2 is reloaded with the counter and s1 from the stack.
    r[kR2] -= r[kR3];
    psx_cyc_step(cpu, bit(kA0)); // the branch on a0 = -1 falls through
    psx_cyc_step(cpu, bit(kR2) | bit(kS1));
    r[kS1] = r[kR2] & 0xFFFF;
    // Interrupts are checked at three points, each given the address where the routine goes on:
    // here, at f + 0x130 and at the return address.
    psx_check_interrupts_at(cpu, f + 0x40);

    psx_icache_fetch(cpu, f + 0x40);
    psx_cyc_step(cpu, bit(kR2));
    r[kR2] = kDataPage;
    // This counter word is the routine's result; nothing after it in the replay writes r2.
    r[kR2] = load_word(cpu, counter, kR2, kR2);
    psx_cyc_step(cpu, 0);
    psx_cyc_step(cpu, 0);
    psx_check_interrupts_at(cpu, f + 0x130);

    psx_icache_fetch(cpu, f + 0x130);
    // The saved registers are read back from guest memory, so the return address is whatever the
    // stack holds now. sp must still be the lowered one for these loads.
    r[kRa] = load_word(cpu, r[kSp] + 24, kRa, kSp);
    r[kS1] = load_word(cpu, r[kSp] + 20, kS1, kSp);
    r[kS0] = load_word(cpu, r[kSp] + 16, kS0, kSp);
    psx_cyc_step(cpu, bit(kSp));
    r[kSp] += 32;

    psx_icache_fetch(cpu, f + 0x140);
    psx_cyc_step(cpu, bit(kRa));
    psx_cyc_step(cpu, 0);
    psx_check_interrupts_at(cpu, r[kRa]);
    cpu->pc = r[kRa];
}

// Stores any nonzero value as 1, so the flags report as 0 or 1.
int set_flag(int32_t* flag, int on) {
    *flag = on ? 1 : 0;
    return *flag;
}

} // namespace

extern "C" void psx_vsync_query_hle_configure(uint32_t routine, uint32_t counter_addr,
                                              uint32_t gpustat_ptr_addr, uint32_t timer1_ptr_addr,
                                              uint32_t timer1_cache_addr) {
    s_cfg_func = routine;
    s_cfg_counter = counter_addr;
    s_cfg_gpustat_ptr = gpustat_ptr_addr;
    s_cfg_timer1_ptr = timer1_ptr_addr;
    s_cfg_timer1_cache = timer1_cache_addr;
}

extern "C" int psx_vsync_query_hle_try(CPUState* cpu, uint32_t pc) {
    if (s_cfg_func == 0 || pc != s_cfg_func) return 0;
    return psx_vsync_query_hle_enter(cpu, pc, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr,
                                     s_cfg_timer1_cache);
}

extern "C" int psx_vsync_query_hle_enter(CPUState* cpu, uint32_t pc, uint32_t counter_addr,
                                         uint32_t gpustat_ptr_addr, uint32_t timer1_ptr_addr,
                                         uint32_t timer1_cache_addr) {
    ++s_calls;
    if (!s_enabled || cpu->gpr[kA0] != 0xFFFFFFFFu) {
        ++s_fallback_mode;
        return 0;
    }
    if (psx_precise_mode()) {
        ++s_fallback_diagnostic;
        return 0;
    }
    // The replay charges its device reads at these two fixed addresses whatever the pointers hold,
    // so a different pointer must leave the call to the fallback.
    if (cpu->read_word(gpustat_ptr_addr) != kGpustat ||
        cpu->read_word(timer1_ptr_addr) != kTimer1Counter) {
        ++s_fallback_layout;
        return 0;
    }
    ++s_handled;
    // The jump comes first, so the replay loads the counter as it stands after the clock has
    // moved.
    event_horizon(cpu);
    perform(cpu, pc, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, timer1_cache_addr);
    return 1;
}

extern "C" void psx_vsync_query_hle_reset(void) {
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
    s_enabled = 1;
    s_horizon_enabled = 1;
    s_extra_horizon_enabled = 1;
    s_horizon_any = 0;
    // Clearing the count is enough: has() looks no further than count, and add() overwrites the
    // old entries.
    s_horizon_sites.count = 0;
    s_extra_horizon_sites.count = 0;
}

extern "C" int psx_vsync_query_hle_set_enabled(int on) {
    return set_flag(&s_enabled, on);
}
extern "C" int psx_vsync_query_hle_set_horizon_enabled(int on) {
    return set_flag(&s_horizon_enabled, on);
}
extern "C" int psx_vsync_query_hle_set_extra_horizon_enabled(int on) {
    return set_flag(&s_extra_horizon_enabled, on);
}
extern "C" int psx_vsync_query_hle_set_horizon_any(int on) {
    return set_flag(&s_horizon_any, on);
}

extern "C" void psx_vsync_query_hle_add_event_horizon_site(uint32_t address) {
    s_horizon_sites.add(address);
}
extern "C" void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t address) {
    s_extra_horizon_sites.add(address);
}

extern "C" int psx_vsync_query_hle_stats_json(char* buffer, int size) {
    ReportJson out(buffer, size);
    out.add("\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,"
            "\"horizon_any\":%d,",
            s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any);
    out.add("\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
            "\"fallback_layout\":%llu,",
            (unsigned long long)s_calls, (unsigned long long)s_handled,
            (unsigned long long)s_fallback_mode, (unsigned long long)s_fallback_diagnostic,
            (unsigned long long)s_fallback_layout);
    out.add("\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,",
            s_horizon_sites.count, (unsigned long long)s_horizon_hits,
            (unsigned long long)s_horizon_cycles);
    out.add("\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
            s_extra_horizon_sites.count, (unsigned long long)s_extra_horizon_hits,
            (unsigned long long)s_extra_horizon_cycles);
    return out.finish();
}

// Sums main and extra sites; either output may be null.
extern "C" void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles) {
    if (hits) *hits = s_horizon_hits + s_extra_horizon_hits;
    if (cycles) *cycles = s_horizon_cycles + s_extra_horizon_cycles;
}
