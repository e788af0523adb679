#include "core/fntrace.h"

#include "core/code_coherence.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dispatcher.h"
#include "config/env_switch.h"
#include "core/layer_hooks.h"
#include "core/memory.h"
#include "core/cpu/scheduler.h"
#include "core/cpu/traps.h"
#include "trace/parity_trace.h"
#include "platform/lazy_array.h"
#include "core/session_values.h"
#include "core/bus_devices.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

FntraceState s_ft = {{}, 0, {}, 0, nullptr, 0, -1, 0}; // the trace-all switch not yet read

enum : uint32_t { kA0 = 4, kA1, kA2, kA3, kS3 = 19, kSp = 29, kRa = 31 };

// A power of two; lowered by tests so the ring's wrap can be reached.
uint32_t s_fntrace_capacity = PSX_FNTRACE_RING_SIZE;

uint32_t s_game_entry_phys = 0;
uint8_t s_game_started = 0;
uint32_t s_boot_entry_phys = 0;
uint8_t s_boot_entry_reached = 0;
uint32_t s_spdom_prev_sp = 0;
uint64_t s_bail_flattened_seen = 0;
uint32_t s_arm_targets[PSX_FNTRACE_MAX_ARMED];
uint32_t s_arm_count = 0;
uint8_t s_arm_record_all = 0;

uint32_t frame_now() {
    return uint32_t(psx_frame_count());
}

bool trace_all_from_env() {
    if (s_ft.all_env < 0) {
        s_ft.all_env = psx_env_flag("PSX_FNTRACE_ALL");
    }
    return s_ft.all_env != 0;
}

void mark_started(CPUState* cpu) {
    s_game_started = 1;
    // The boot-time image is no longer the reference, the boot's scratch words are the game's,
    // and the drive and the boot-state capture wait for exactly this moment.
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    g_bus_devices.cdrom.game_started();
    g_layer_hooks.state.game_started(cpu);
}

bool is_armed(uint32_t target) {
    for (uint32_t i = 0; i < s_arm_count; ++i)
        if (s_arm_targets[i] == target) return true;
    return false;
}

bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';';
}

} // namespace

extern "C" FntraceState* fntrace_state(void) {
    return &s_ft;
}

extern "C" void fntrace_record(CPUState* cpu, uint32_t target) {
    const uint32_t ra = cpu->gpr[kRa];
    const uint32_t sp = cpu->gpr[kSp];
    g_layer_hooks.mods.plan_on_dispatch(target);

    PsxDispTailEntry& tail = s_ft.disp_tail[s_ft.disp_tail_seq++ & (PSX_DISP_TAIL_SIZE - 1)];
    tail = PsxDispTailEntry{psx_get_cycle_count(), target, ra, sp};

    if ((sp ^ s_spdom_prev_sp) >= PSX_SPDOM_MIN_JUMP) {
        if (s_spdom_prev_sp != 0) {
            const uint64_t seq = s_ft.spdom_seq++;
            s_ft.spdom_ring[seq & (PSX_SPDOM_RING_SIZE - 1)] =
                PsxSpdomEntry{seq, psx_get_cycle_count(),      s_spdom_prev_sp, sp, target,
                              ra,  psx_sched_current_tcb(cpu), frame_now()};
        }
        s_spdom_prev_sp = sp;
    }

    g_layer_hooks.mods.text_on_dispatch(cpu, target);
    if (parity_trace_is_armed())
        parity_trace_record(PARITY_EVENT_FUNCTION_ENTRY, target, ra, sp, target, parity_rw_cb, cpu,
                            parity_host_cycle(), parity_host_frame());

    if (psx_dispatch_stats()->bail_flattened != s_bail_flattened_seen) {
        s_bail_flattened_seen = psx_dispatch_stats()->bail_flattened;
        psx_bail_record(psx_dispatcher()->current_func_addr, sp, target, ra);
    }

    fntrace_maybe_mark_game_started(cpu, target);

    const bool was_frozen = s_ft.insn_log_frozen != 0;
    if ((target & 0x1FFFFFC0) == 0)
        s_ft.insn_log_frozen = 1; // a jump to (near) null: keep the lead-up

    if (was_frozen) return;
    if (!(s_arm_record_all || trace_all_from_env() || is_armed(target))) return;
    fntrace_ring_reserve();
    const uint64_t seq = s_ft.seq++;
    s_ft.ring[seq & (s_fntrace_capacity - 1)] = PsxFntraceEntry{
        frame_now(),   target,        ra, cpu->gpr[kA0], cpu->gpr[kA1], cpu->gpr[kA2],
        cpu->gpr[kA3], cpu->gpr[kS3], sp};
}

extern "C" void fntrace_set_game_range(uint32_t entry) {
    s_game_entry_phys = entry & 0x1FFFFFFF;
    s_game_started = 0;
}

extern "C" int fntrace_is_game_started(void) {
    return s_game_started;
}

extern "C" void fntrace_set_boot_entry(uint32_t entry) {
    s_boot_entry_phys = entry & 0x1FFFFFFF;
    s_boot_entry_reached = 0;
}

extern "C" int fntrace_boot_entry_reached(void) {
    return s_boot_entry_reached;
}

extern "C" void fntrace_mark_boot_entry_reached(void) {
    s_boot_entry_reached = 1;
}

extern "C" void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t target) {
    if (s_boot_entry_phys != 0 && (target & 0x1FFFFFFF) == s_boot_entry_phys)
        s_boot_entry_reached = 1;
    if (s_game_started || s_game_entry_phys == 0) return;
    if ((target & 0x1FFFFFFF) == s_game_entry_phys) mark_started(cpu);
}

extern "C" void fntrace_mark_game_started(CPUState* cpu) {
    if (!s_game_started) mark_started(cpu);
}

extern "C" void fntrace_arm(uint32_t address) {
    if (address == 0xFFFFFFFFu) {
        s_arm_record_all = 1;
        return;
    }
    if (address == 0) {
        fntrace_arm_clear();
        return;
    }
    if (s_arm_count >= PSX_FNTRACE_MAX_ARMED || is_armed(address)) return;
    s_arm_targets[s_arm_count++] = address;
}

extern "C" void fntrace_arm_clear(void) {
    s_arm_count = 0;
    s_arm_record_all = 0;
}

extern "C" uint32_t fntrace_arm_count(void) {
    return s_arm_count;
}

extern "C" uint32_t fntrace_arm_get(uint32_t index) {
    return index < s_arm_count ? s_arm_targets[index] : 0;
}

extern "C" void fntrace_clear(void) {
    s_ft.seq = 0;
}

// From the system, not the heap: its pages are backed only once written, and the leak checker
// does not scan its 150 MB at exit.
extern "C" void fntrace_ring_reserve(void) {
    if (!s_ft.ring)
        s_ft.ring = static_cast<PsxFntraceEntry*>(
            platform::zero_block_reserve(s_fntrace_capacity * sizeof(PsxFntraceEntry)));
}

extern "C" uint32_t fntrace_ring_capacity(void) {
    return s_fntrace_capacity;
}

extern "C" void fntrace_ring_set_capacity(uint32_t entries) {
    uint32_t capacity = 16;
    while (capacity < entries && capacity < PSX_FNTRACE_RING_SIZE)
        capacity <<= 1;
    if (s_ft.ring)
        platform::zero_block_release(s_ft.ring, s_fntrace_capacity * sizeof(PsxFntraceEntry));
    s_ft.ring = nullptr;
    s_ft.seq = 0;
    s_fntrace_capacity = capacity;
}

extern "C" void fntrace_arm_from_env(const char* variable) {
    const char* v = variable ? psx_env_str(variable) : nullptr;
    if (!v) return;
    while (*v) {
        if (is_separator(*v)) {
            ++v;
            continue;
        }
        const char* end = v;
        while (*end && !is_separator(*end))
            ++end;
        const size_t len = size_t(end - v);
        char token[64];
        if (len == 3 && std::tolower((unsigned char)v[0]) == 'a' &&
            std::tolower((unsigned char)v[1]) == 'l' && std::tolower((unsigned char)v[2]) == 'l') {
            fntrace_arm(0xFFFFFFFFu);
        } else if (len < sizeof token) {
            std::memcpy(token, v, len);
            token[len] = '\0';
            // A token counts only when all of it is one number that fits an address; a minus
            // sign wraps as an unsigned conversion does, so "-1" arms everything.
            const bool negative = token[0] == '-';
            const char* digits = token + (negative || token[0] == '+');
            char* stop = nullptr;
            errno = 0;
            const unsigned long long n = std::strtoull(digits, &stop, 0);
            if (std::isdigit((unsigned char)digits[0]) && *stop == '\0' && errno == 0 &&
                n <= 0xFFFFFFFFull)
                fntrace_arm(negative ? uint32_t(0u - uint32_t(n)) : uint32_t(n));
        }
        v = end;
    }
}

extern "C" int psx_game_address_in_text(uint32_t) {
    return 0;
}
extern "C" int psx_game_text_native_ok(uint32_t) {
    return 0;
}
extern "C" int psx_game_text_native_ok_full(void) {
    return 0;
}

extern "C" uint32_t parity_host_frame(void) {
    return frame_now();
}
extern "C" uint64_t parity_host_cycle(void) {
    return psx_get_cycle_count();
}
extern "C" uint32_t parity_rw_cb(CPUState* cpu, uint32_t address) {
    return cpu->read_word(address);
}
