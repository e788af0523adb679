#pragma once
// A second hand-written unit for exception entry and the scheduler, and the machine around it:
//
//   RAM 0x80000080   the kernel's vector stub: k0 = 0x80001000; jr k0
//   RAM 0x80001000   the kernel's exception handler
//   ROM 0xBFC00180   the boot handler (BEV set); same body
//   ROM 0xBFC01000   jr ra (a ROM address with native code)
//   ROM 0xBFC02000   thread A: s0 = 0xAAAA; ChangeThread(B) returning to 0xBFC02010;
//                    then sw s0, 0x100(zero); jr zero
//   ROM 0xBFC03000   thread B: s1 = 0xBBBB; ChangeThread(A) returning to 0xBFC03010;
//                    then sw s1, 0x104(zero); jr zero
//
// The handler does what HandlerPlan asks and records what it saw on entry.
#include "core/bios_module.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/dirty_ram_interp.h"
#include "config/env_switch.h"
#include "core/cpu/exception_entry.h"
#include "core/interrupts.h"
#include "core/cpu/scheduler.h"
#include "core/cpu/traps.h"
#include "dispatch_fixture.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
extern const PsxBiosBackend IrqFix_psx_bios_backend;
}

namespace irqfix {

enum class End { Rfe, JumpToSentinel, RestoreEscape };

struct HandlerPlan {
    uint32_t ack_bits = 0;     // I_STAT bits the handler acknowledges
    uint32_t raise_bit = 32;   // a line raised while the handler runs (32 = none)
    uint32_t make_current = 0; // a TCB the handler's kernel makes current (0 = none)
    bool pass_vblank = false;  // a whole frame of cycles passes inside the handler
    End end = End::Rfe;
};

struct HandlerSeen {
    int entries = 0;
    bool rom = false;
    uint32_t k0 = 0, sr = 0, epc = 0, cause = 0, sentinel_word = 0;
    int in_exception = 0;
};

extern HandlerPlan g_plan;
extern HandlerSeen g_seen;
extern std::vector<std::string> g_trace; // what the thread functions did, in order

constexpr uint32_t kRamHandler = 0x80001000, kRomHandler = 0xBFC00180;
constexpr uint32_t kRomWithCode = 0xBFC01000, kRomWithoutCode = 0xBFC07000;
constexpr uint32_t kThreadA = 0xBFC02000, kThreadAResume = 0xBFC02010;
constexpr uint32_t kThreadB = 0xBFC03000, kThreadBResume = 0xBFC03010;
// Kernel structures: PCB at 0x200, TCB table of four at 0x300.
constexpr uint32_t kPcb = 0x80000200, kTcbTable = 0x80000300;
constexpr uint32_t kTcbA = kTcbTable, kTcbB = kTcbTable + 192;

} // namespace irqfix

// A machine with the fixture unit active, the interrupt controller at rest with CAUSE attached,
// and the kernel's vector stub (lui k0,0x8000 / addiu k0,k0,0x1000) in place.
class IrqTest : public DispatchTest {
  protected:
    void SetUp() override {
        DispatchTest::SetUp();
        ASSERT_EQ(psx_bios_activate(&IrqFix_psx_bios_backend), 1);
        psx_scheduler_reset(); // the scheduler setting too, which a machine reset keeps
        irqfix::g_plan = irqfix::HandlerPlan{};
        irqfix::g_seen = irqfix::HandlerSeen{};
        irqfix::g_trace.clear();
        put_words(0x80, {0x3C1A8000u, 0x275A1000u}); // lui k0,0x8000 / addiu k0,k0,0x1000
        cpu.cop0[PSX_COP0_SR] = 0x401;               // IEc and IM2, BEV clear
    }
    void TearDown() override {
        psx_irq_set_cause_ptr(nullptr);
        psx_scheduler_reset();
        interrupts_init();
        for (const char* v : {"PSX_HLE_SCHEDULER", "PSX_FIBER_STACK_KB", "PSX_DEFER_SWITCH",
                              "PSX_SAME_THREAD_RESTORE"})
            unsetenv(v);
        psx_env_reset_cache();
        DispatchTest::TearDown();
    }

    void set_env(const char* name, const char* value) {
        setenv(name, value, 1);
        psx_env_reset_cache();
    }

    // The kernel's thread structures: a PCB whose current thread is `current`, TCBs A and B in
    // use, each resuming at its thread function.
    void make_threads(uint32_t current) {
        put_words(0x108, {irqfix::kPcb});
        put_words(0x110, {irqfix::kTcbTable, 4 * 192});
        put_words(irqfix::kPcb & 0x1FFFFF, {current});
        put_words(irqfix::kTcbA & 0x1FFFFF, {PSX_TCB_IN_USE});
        put_words(irqfix::kTcbB & 0x1FFFFF, {PSX_TCB_IN_USE});
        put_words((irqfix::kTcbA & 0x1FFFFF) + PSX_TCB_RESUME, {irqfix::kThreadA});
        put_words((irqfix::kTcbB & 0x1FFFFF) + PSX_TCB_RESUME, {irqfix::kThreadB});
    }
};
