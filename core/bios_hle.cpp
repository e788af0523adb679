/*
 * Answers calls into the guest BIOS, running the kernel's event functions in host code or leaving
 * them to the BIOS, and logs the vector calls in a ring. psx_bios_hle_configure sets the switches
 * and installs bios_hle_dispatch as the dispatcher's hook. The hook returns 1 when it has finished
 * the call itself and 0 when the call must still run. Event state stays in guest RAM, so host code
 * and BIOS code work on the same blocks.
 */
#include "core/bios_hle.h"

#include "core/bios_module.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/fntrace.h"
#include "core/interrupts.h"
#include "core/cpu/scheduler.h"

#include <algorithm>
#include <iterator>

namespace {

enum : uint32_t { kV0 = 2, kA0 = 4, kA1, kA2, kA3, kT1 = 9, kRa = 31 };

// The guest kernel's event control blocks: table address and size in bytes at these RAM words,
// 28 bytes per block.
constexpr uint32_t kEvcbTablePtr = 0xA0000120u;
constexpr uint32_t kEvcbTableSize = 0xA0000124u;
constexpr uint32_t kEvcbBytes = 28;
// The largest size that still divides down to 4096 blocks: 4096 * 28 + 27 = 114715.
constexpr uint32_t kEvcbMaxTableBytes = 114715;
constexpr uint32_t kEvClass = 0, kEvStatus = 4, kEvSpec = 8, kEvMode = 12, kEvFunc = 16;
constexpr uint32_t kStatusFree = 0, kStatusDisabled = 0x1000, kStatusEnabled = 0x2000,
                   kStatusReady = 0x4000;
constexpr uint32_t kModeCall = 0x1000, kModeMarkReady = 0x2000;

enum : uint32_t {
    kDeliverEvent = 0x07,
    kOpenEvent = 0x08,
    kCloseEvent = 0x09,
    kTestEvent = 0x0B,
    kEnableEvent = 0x0C,
    kDisableEvent = 0x0D,
};

bool s_call_hle_on = false;
bool s_boot_skip_on = false;
bool s_shell_skipped = false;
HleRingEntry s_ring[PSX_HLE_RING_SIZE];
uint64_t s_ring_seq = 0;

HleRingEntry& ring_slot(uint64_t seq) {
    // Masking stands in for a modulo, so PSX_HLE_RING_SIZE must be a power of two.
    return s_ring[seq & (PSX_HLE_RING_SIZE - 1)];
}

// The call as the hook found it; a host-run callback may change the argument registers.
HleRingEntry snapshot(CPUState* cpu, uint32_t vec, uint32_t fn) {
    HleRingEntry e{};
    e.vec = vec;
    e.fn = fn;
    e.a0 = cpu->gpr[kA0];
    e.a1 = cpu->gpr[kA1];
    e.a2 = cpu->gpr[kA2];
    e.a3 = cpu->gpr[kA3];
    e.ra = cpu->gpr[kRa];
    e.tcb = psx_sched_current_tcb(cpu);
    e.exc = psx_get_in_exception() ? 1 : 0;
    return e;
}

void record(HleRingEntry e, uint32_t result, uint8_t route) {
    e.v0 = result;
    e.route = route;
    const uint64_t now = psx_get_cycle_count();
    // A polling loop calls the same function over and over: fold it into one entry.
    const uint64_t recent = std::min<uint64_t>(s_ring_seq, PSX_HLE_RECENT_MATCH);
    // Searches from the newest entry back. The bound `recent` never exceeds the number of entries
    // written, so the subtraction cannot go below zero.
    for (uint64_t k = 1; k <= recent; ++k) {
        HleRingEntry& r = ring_slot(s_ring_seq - k);
        // The result is compared too, so a poll that returns 0 a hundred times and then 1 leaves
        // two entries, the first with a repeat of 100.
        if (r.vec == e.vec && r.fn == e.fn && r.route == e.route && r.a0 == e.a0 && r.a1 == e.a1 &&
            r.a2 == e.a2 && r.a3 == e.a3 && r.ra == e.ra && r.v0 == e.v0 && r.tcb == e.tcb &&
            r.exc == e.exc) {
            ++r.repeat;
            r.cycle_last = now;
            return;
        }
    }
    e.seq = s_ring_seq;
    e.cycle = e.cycle_last = now;
    e.repeat = 1;
    ring_slot(s_ring_seq++) = e;
}

struct EventTable {
    uint32_t base;
    uint32_t count;
};

uint32_t ev_read(CPUState* cpu, uint32_t base, uint32_t index, uint32_t field) {
    // Block 2's status, for example, lies at base + 2 * 28 + 4 = base + 60.
    return cpu->read_word(base + index * kEvcbBytes + field);
}

void ev_write(CPUState* cpu, uint32_t base, uint32_t index, uint32_t field, uint32_t value) {
    cpu->write_word(base + index * kEvcbBytes + field, value);
}

// Runs the kernel's event function `fn` in host code. Returns false when it is not one of ours;
// otherwise sets *v0 and charges what the BIOS code would have cost.
bool run_event_call(CPUState* cpu, const EventTable& t, uint32_t fn, uint32_t* v0) {
    // Copied before the loop, because a callback run during delivery may change the argument
    // registers while later blocks still have to be matched.
    const uint32_t a0 = cpu->gpr[kA0], a1 = cpu->gpr[kA1];
    const uint32_t n = t.count;
    switch (fn) {
    case kDeliverEvent: {
        const uint32_t ret = psx_bios()->image.deliver_event_ret;
        for (uint32_t i = 0; i < n; ++i) {
            // Read from guest RAM on each pass, so a callback that enables or closes a later block
            // affects this same delivery.
            if (ev_read(cpu, t.base, i, kEvStatus) != kStatusEnabled ||
                ev_read(cpu, t.base, i, kEvClass) != a0 || ev_read(cpu, t.base, i, kEvSpec) != a1)
                continue;
            const uint32_t mode = ev_read(cpu, t.base, i, kEvMode);
            const uint32_t func = ev_read(cpu, t.base, i, kEvFunc);
            if (mode == kModeCall && func != 0) {
                // The callback must return to `ret`, the address at which the nested dispatch
                // ends. The return address and the phase are put back afterwards; other registers
                // stay as the callback left them.
                const uint32_t saved_ra = cpu->gpr[kRa];
                const uint32_t saved_phase = psx_exec_phase();
                cpu->gpr[kRa] = ret;
                psx_exec_phase_set(PSX_PHASE_COMPILED_NESTED);
                psx_dispatch_call(cpu, func, ret);
                psx_exec_phase_set(saved_phase);
                cpu->gpr[kRa] = saved_ra;
            } else if (mode == kModeMarkReady) {
                // Only enabled blocks match above, so a block marked ready is skipped by further
                // deliveries until a test or an enable resets it.
                ev_write(cpu, t.base, i, kEvStatus, kStatusReady);
            }
        }
        *v0 = 0;
        // The charge depends on the table size, not on the matches: 16 blocks cost 12 * 16 + 36 =
        // 228 cycles.
        psx_advance_cycles(12 * n + 36);
        return true;
    }
    case kOpenEvent:
        for (uint32_t i = 0; i < n; ++i) {
            if (ev_read(cpu, t.base, i, kEvStatus) != kStatusFree) continue;
            ev_write(cpu, t.base, i, kEvClass, a0);
            ev_write(cpu, t.base, i, kEvSpec, a1);
            ev_write(cpu, t.base, i, kEvMode, cpu->gpr[kA2]);
            ev_write(cpu, t.base, i, kEvFunc, cpu->gpr[kA3]);
            // A new event starts disabled and is not delivered until it is enabled.
            ev_write(cpu, t.base, i, kEvStatus, kStatusDisabled);
            *v0 = 0xF1000000u | i;
            // Charged for the blocks searched: taking block 3 costs 6 * 4 + 40 = 64 cycles and
            // returns handle 0xF1000003. The other calls get the index back from the low 16 bits
            // of the handle.
            psx_advance_cycles(6 * (i + 1) + 40);
            return true;
        }
        *v0 = 0xFFFFFFFFu;
        psx_advance_cycles(6 * n + 40);
        return true;
    case kCloseEvent:
        ev_write(cpu, t.base, a0 & 0xFFFF, kEvStatus, kStatusFree);
        *v0 = 1;
        psx_advance_cycles(36);
        return true;
    case kTestEvent:
        if (ev_read(cpu, t.base, a0 & 0xFFFF, kEvStatus) == kStatusReady) {
            // Testing consumes the ready state and arms the event for the next delivery.
            ev_write(cpu, t.base, a0 & 0xFFFF, kEvStatus, kStatusEnabled);
            *v0 = 1;
        } else {
            *v0 = 0;
        }
        psx_advance_cycles(40);
        return true;
    case kEnableEvent:
    case kDisableEvent:
        // A free block stays free, yet the call still returns 1. Enabling a ready block drops its
        // pending state.
        if (ev_read(cpu, t.base, a0 & 0xFFFF, kEvStatus) != 0)
            ev_write(cpu, t.base, a0 & 0xFFFF, kEvStatus,
                     fn == kEnableEvent ? kStatusEnabled : kStatusDisabled);
        *v0 = 1;
        psx_advance_cycles(40);
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" void psx_bios_hle_plan(BiosHlePlan* out, const BiosHlePlanRequest* req) {
    BiosHlePlan plan{};
    if (req->want_call_hle) {
        plan.call_on = req->call_available ? 1 : 0;
        plan.call_unavailable = req->call_available ? 0 : 1;
    }
    // fast_boot asks for the skip even when keep_intro is set; without it, the skip follows call
    // HLE unless the intro is kept. Either way the game must be known.
    if (((req->want_call_hle && !req->keep_intro) || req->fast_boot) && req->game_known) {
        plan.skip_on = req->skip_available ? 1 : 0;
        plan.skip_unavailable = req->skip_available ? 0 : 1;
    }
    *out = plan;
}

extern "C" void psx_bios_hle_configure(int call_hle, int boot_skip) {
    // Each switch needs its address from the BIOS image; a zero there keeps the feature off even
    // when it is asked for.
    s_call_hle_on = call_hle && psx_bios()->image.deliver_event_ret != 0;
    s_boot_skip_on = boot_skip && psx_bios()->image.shell_entry_phys != 0;
    s_shell_skipped = false;
    // With both features off no hook is installed, so no calls are logged either.
    psx_dispatcher()->bios_hle_hook =
        (s_call_hle_on || s_boot_skip_on) ? bios_hle_dispatch : nullptr;
}

extern "C" int bios_hle_dispatch(CPUState* cpu, uint32_t target) {
    if (target == 0xA0 || target == 0xC0) {
        // The BIOS has yet to run, so its result is unknown and 0 is logged.
        record(snapshot(cpu, target, cpu->gpr[kT1]), 0, PSX_HLE_ROUTE_BIOS);
        return 0;
    }
    if (target == 0xB0) {
        const uint32_t fn = cpu->gpr[kT1];
        const HleRingEntry call = snapshot(cpu, 0xB0, fn);
        if (s_call_hle_on) {
            const uint32_t base = cpu->read_word(kEvcbTablePtr);
            const uint32_t size = cpu->read_word(kEvcbTableSize);
            uint32_t v0 = 0;
            // run_event_call comes last because it changes guest state; a missing or badly sized
            // table sends the call to the BIOS instead. A size of 448 gives 16 blocks.
            if (base != 0 && size >= kEvcbBytes && size <= kEvcbMaxTableBytes &&
                run_event_call(cpu, EventTable{base, size / kEvcbBytes}, fn, &v0)) {
                cpu->gpr[kV0] = v0;
                record(call, v0, PSX_HLE_ROUTE_HOST);
                return 1;
            }
        }
        record(call, 0, PSX_HLE_ROUTE_BIOS);
        return 0;
    }
    const uint32_t shell = psx_bios()->image.shell_entry_phys;
    // Skips once per configure, and only before the game has started; later calls to the shell run
    // normally.
    if (shell != 0 && target == shell && s_boot_skip_on && !s_shell_skipped &&
        !fntrace_is_game_started()) {
        // The shell call returns at once to its caller, which goes on to boot the disc.
        s_shell_skipped = true;
        cpu->gpr[kV0] = 0;
        record(snapshot(cpu, shell, 0), 0, PSX_HLE_ROUTE_SKIPPED);
        return 1;
    }
    return 0;
}

extern "C" int psx_bios_hle_enabled(void) {
    return s_call_hle_on;
}

extern "C" int psx_bios_hle_boot_skip_enabled(void) {
    return s_boot_skip_on;
}

extern "C" int psx_bios_hle_boot_turbo_active(void) {
    return s_boot_skip_on && !fntrace_is_game_started();
}

extern "C" const char* psx_bios_hle_backend_name(void) {
    return s_call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}

extern "C" uint64_t psx_hle_ring_seq(void) {
    return s_ring_seq;
}

extern "C" void psx_hle_ring_clear(void) {
    std::fill(std::begin(s_ring), std::end(s_ring), HleRingEntry{});
    // Numbering restarts at 0, so sequence numbers taken before a clear no longer name the same
    // entries.
    s_ring_seq = 0;
}

extern "C" const HleRingEntry* psx_hle_ring_entry(uint64_t seq) {
    // The first test keeps the subtraction from wrapping, the second refuses entries already
    // overwritten. The pointer leads into the live ring, so later calls may change what it shows.
    if (seq >= s_ring_seq || s_ring_seq - seq > PSX_HLE_RING_SIZE) return nullptr;
    return &ring_slot(seq);
}
