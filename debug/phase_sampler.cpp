/*
 * Samples what the emulation thread is doing and files each sample under its second, its phase
 * and, for two phases, its guest address. One detached thread gathers the inputs and passes them
 * to phase_sampler_sample, which updates a ring of per-second slots, the running totals and the
 * hot tables. The ring forgets old seconds, while totals and hot tables grow until a reset.
 * Readers get pointers to the live slots and tables, so the contents can change while they read.
 */
#include "debug/phase_sampler.h"

#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/generated_contract.h"
#include "core/interrupts.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

PhaseSlot s_slots[PHASE_SECONDS];
uint64_t s_samples_all = 0, s_interp_all = 0, s_native_total = 0, s_compiled_total = 0;
PhaseHotTable s_native_hot, s_compiled_hot;
std::atomic<bool> s_thread_started{false};
std::atomic<uint64_t> s_fixed_second{0};

// Reads the variable afresh in one whole load on each call; relaxed order promises nothing about
// when other data becomes visible.
uint32_t relaxed(const uint32_t& v) {
    return __atomic_load_n(&v, __ATOMIC_RELAXED);
}

// No native overlay code runs in this build, so no address is ever running.
uint32_t native_overlay_address() {
    return 0;
}

void sampler_main() {
    for (;;) {
        // The sleep lasts at least a millisecond, so a second gets at most about 1000 samples.
        // Shares of the total are therefore more meaningful than raw counts.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        phase_sampler_sample(phase_sampler_now_second(), psx_exec_phase(), psx_get_in_exception(),
                             native_overlay_address(), relaxed(g_psx_last_fn_entry));
    }
}

} // namespace

extern "C" void phase_sampler_fix_second(uint64_t second) {
    s_fixed_second = second;
}

extern "C" uint64_t phase_sampler_now_second(void) {
    // 0 stands for "follow the clock", so second 0 itself cannot be fixed. The steady clock never
    // runs backwards, which keeps a slot from being restarted for an earlier second.
    if (const uint64_t fixed = s_fixed_second.load()) return fixed;
    using namespace std::chrono;
    return uint64_t(duration_cast<seconds>(steady_clock::now().time_since_epoch()).count());
}

extern "C" void phot_add_to(uint32_t* addresses, uint64_t* counts, uint64_t* drops,
                            uint32_t address) {
    if (address == 0) return;
    // Dividing by 4 makes neighbouring instruction words consecutive numbers, and the odd
    // multiplier spreads them over different slots: 0x80010000, 0x80010004 and 0x80010008 start at
    // slots 0, 2481 and 866.
    const uint32_t h = (address / 4) * 2481u;
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t slot = (h + i) % PHASE_HOT_SLOTS;
        if (addresses[slot] == address) {
            ++counts[slot];
            return;
        }
        // Entries are never removed one by one, so the first empty slot proves that the address is
        // not stored further along the probes.
        if (addresses[slot] == 0) {
            addresses[slot] = address;
            counts[slot] = 1;
            return;
        }
    }
    ++*drops;
}

extern "C" void phase_sampler_sample(uint64_t second, uint32_t phase, int in_exception,
                                     uint32_t native_addr, uint32_t compiled_addr) {
    PhaseSlot& s = s_slots[second % PHASE_SECONDS];
    // A slot still holding another second is restarted before counting, so at second 100 slot 36
    // loses the counts of second 36.
    if (s.second != second) s = PhaseSlot{second, 0, 0, 0, 0, 0, 0};
    ++s.total;
    ++s_samples_all;
    switch (phase) {
    case PSX_PHASE_INTERPRETER:
        ++s.interp;
        ++s_interp_all;
        break;
    case PSX_PHASE_OVERLAY:
        ++s.native;
        ++s_native_total;
        phot_add_to(s_native_hot.addr, s_native_hot.count, &s_native_hot.drops, native_addr);
        break;
    case PSX_PHASE_COMPILED_NESTED:
        ++s.compiled;
        ++s_compiled_total;
        phot_add_to(s_compiled_hot.addr, s_compiled_hot.count, &s_compiled_hot.drops,
                    compiled_addr);
        break;
    case PSX_PHASE_GP0:
        ++s.gpu;
        break;
    // Other phases raise only the total; handle_phase_profile reports them as "other".
    default:
        break;
    }
    if (in_exception) ++s.exc;
}

extern "C" void phase_sampler_start(void) {
    // The exchange lets exactly one caller see false, even when several call at once.
    if (s_thread_started.exchange(true)) return;
    std::thread t(sampler_main);
    // The name has to be set before detach(), after which t no longer holds the thread's handle.
    pthread_setname_np(t.native_handle(), "psx-phase");
    t.detach();
}

extern "C" const PhaseSlot* phase_sampler_slots(void) {
    return s_slots;
}

extern "C" void phase_sampler_totals(uint64_t* samples, uint64_t* interp, uint64_t* native,
                                     uint64_t* compiled) {
    if (samples) *samples = s_samples_all;
    if (interp) *interp = s_interp_all;
    if (native) *native = s_native_total;
    if (compiled) *compiled = s_compiled_total;
}

extern "C" const PhaseHotTable* phase_sampler_hot(int compiled) {
    return compiled ? &s_compiled_hot : &s_native_hot;
}

// The fixed second and the started flag keep their values, so a running thread goes on sampling
// into the emptied tables.
extern "C" void phase_sampler_reset(void) {
    std::memset(s_slots, 0, sizeof s_slots);
    s_samples_all = s_interp_all = s_native_total = s_compiled_total = 0;
    std::memset(&s_native_hot, 0, sizeof s_native_hot);
    std::memset(&s_compiled_hot, 0, sizeof s_compiled_hot);
}
