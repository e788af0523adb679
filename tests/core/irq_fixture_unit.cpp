// The unit of irq_fixture.h, written as the generator would emit it.
#include "irq_fixture.h"

#include "core/cpu/generated_contract.h"
#include "tests/core/reg_numbers.h"

namespace irqfix {

HandlerPlan g_plan;
HandlerSeen g_seen;
std::vector<std::string> g_trace;

} // namespace irqfix

namespace {

void handler_body(CPUState* cpu, uint32_t key, bool rom) {
    using namespace irqfix;
    psx_gen_prologue(key);
    ++g_seen.entries;
    g_seen.rom = rom;
    g_seen.k0 = cpu->gpr[kK0];
    g_seen.sr = cpu->cop0[PSX_COP0_SR];
    g_seen.epc = cpu->cop0[PSX_COP0_EPC];
    g_seen.cause = cpu->cop0[PSX_COP0_CAUSE];
    g_seen.sentinel_word = cpu->read_word(PSX_EXCEPTION_SENTINEL);
    g_seen.in_exception = psx_get_in_exception();
    // The handler uses registers the interrupted code must get back.
    cpu->gpr[kV0] = 0xDEAD0000;
    cpu->gpr[kV1] = 0xDEAD0001;
    cpu->gpr[kRa] = 0xDEAD0002;
    if (g_plan.ack_bits) {
        i_stat &= ~g_plan.ack_bits; // sw to I_STAT: ones keep, zeros acknowledge
        psx_irq_refresh_cause_ip2();
    }
    if (g_plan.raise_bit < 32) psx_irq_raise(g_plan.raise_bit, 0);
    if (g_plan.make_current) psx_sched_set_current_tcb(cpu, g_plan.make_current);
    if (g_plan.pass_vblank) psx_advance_cycles(PSX_VBLANK_PERIOD_CYCLES + 10);
    switch (g_plan.end) {
    case End::Rfe: { // mfc0 k0, EPC; jr k0; rfe
        const uint32_t target = cpu->cop0[PSX_COP0_EPC];
        psx_gen_rfe(cpu);
        psx_gen_leave(cpu, target);
        break;
    }
    case End::JumpToSentinel:
        psx_gen_leave(cpu, PSX_EXCEPTION_SENTINEL);
        break;
    case End::RestoreEscape: // a guest longjmp back to the handler's start, which then RFEs
        g_plan.end = End::Rfe;
        cpu->pc = kRamHandler;
        psx_restore_state_escape();
        break;
    }
    psx_gen_epilogue();
}

// Thread function: set a register, ChangeThread to `other` returning to `resume`, then store the
// register at `marker` and end. Also the continuation at `resume`.
void thread_body(CPUState* cpu, uint32_t key, const char* name, uint32_t reg, uint32_t value,
                 uint32_t other, uint32_t resume, uint32_t marker) {
    psx_gen_prologue(key);
    if (psx_gen_resume_label(cpu) == resume) goto resumed;
    irqfix::g_trace.push_back(std::string(name) + " starts");
    cpu->gpr[reg] = value;
    cpu->gpr[kA0] = 3;
    cpu->gpr[kA1] = other;
    cpu->gpr[kRa] = resume;
    if (psx_gen_syscall(cpu, resume - 4)) {
        psx_gen_epilogue();
        return;
    }
resumed:
    irqfix::g_trace.push_back(std::string(name) + " resumes");
    psx_gen_store_word(cpu, marker, cpu->gpr[reg], resume);
    psx_gen_leave(cpu, 0);
    psx_gen_epilogue();
}

} // namespace

extern "C" {

// The kernel's vector stub at 0x80: lui k0,0x8000 / addiu k0,k0,0x1000 / jr k0.
void IrqFix_func_00000080(CPUState* cpu) {
    psx_gen_prologue(0x80);
    cpu->gpr[kK0] = irqfix::kRamHandler;
    psx_gen_leave(cpu, irqfix::kRamHandler);
    psx_gen_epilogue();
}

void IrqFix_func_00001000(CPUState* cpu) {
    handler_body(cpu, 0x1000, false);
}
void IrqFix_func_1FC00180(CPUState* cpu) {
    handler_body(cpu, 0x1FC00180, true);
}
void IrqFix_func_1FC01000(CPUState* cpu) {
    psx_gen_prologue(0x1FC01000);
    psx_gen_leave(cpu, cpu->gpr[kRa]);
    psx_gen_epilogue();
}
void IrqFix_func_1FC02000(CPUState* cpu) {
    thread_body(cpu, 0x1FC02000, "A", kS0, 0xAAAA, irqfix::kTcbB, irqfix::kThreadAResume,
                0x80000100);
}
void IrqFix_func_1FC02000_cont_BFC02010(CPUState* cpu) {
    psx_gen_continue(cpu, IrqFix_func_1FC02000, irqfix::kThreadAResume);
}
void IrqFix_func_1FC03000(CPUState* cpu) {
    thread_body(cpu, 0x1FC03000, "B", kS1, 0xBBBB, irqfix::kTcbA, irqfix::kThreadBResume,
                0x80000104);
}
void IrqFix_func_1FC03000_cont_BFC03010(CPUState* cpu) {
    psx_gen_continue(cpu, IrqFix_func_1FC03000, irqfix::kThreadBResume);
}

static const PsxDispatchEntry irqfix_table[] = {
    {0x00000080, IrqFix_func_00000080}, {0x00001000, IrqFix_func_00001000},
    {0x1FC00180, IrqFix_func_1FC00180}, {0x1FC01000, IrqFix_func_1FC01000},
    {0x1FC02000, IrqFix_func_1FC02000}, {0x1FC02010, IrqFix_func_1FC02000_cont_BFC02010},
    {0x1FC03000, IrqFix_func_1FC03000}, {0x1FC03010, IrqFix_func_1FC03000_cont_BFC03010},
};

static const PsxDispatchUnit irqfix_unit = {
    irqfix_table, sizeof irqfix_table / sizeof irqfix_table[0], 0, 0, 0, 0, 0, 0, 1, 0,
};

PSX_DEFINE_DISPATCH_ENTRY_POINTS(IrqFix, irqfix_unit)

static const PsxBiosImage irqfix_image = {
    0, 0, 0, 0, 0, 0x80000, 0, 0, "", "IRQFIX", 0,
};

const PsxBiosBackend IrqFix_psx_bios_backend = {
    &irqfix_image,
    IrqFix_psx_dispatch,
    IrqFix_psx_dispatch_call,
    nullptr,
    0,
    IrqFix_psx_has_native_code,
};

} // extern "C"
