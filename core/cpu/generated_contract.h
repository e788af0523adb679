#pragma once
/* The contract between generated code and the runtime, and the helpers generated code is written
   with. Plain C, so a generated unit may be C or C++.

   A generated function takes the CPU record and returns nothing; it is named for its guest
   function's physical address (<Prefix>_func_1FC00000), a continuation stub for its parent and
   the label's KSEG1 address (<Prefix>_func_00000540_cont_BFC1E51C). In the order the code runs:

     psx_gen_prologue(key);                       every function
     switch (psx_gen_resume_label(cpu)) { ... }   functions that own continuation labels
     psx_icache_fetch(cpu, line_or_label);        before each 16-byte line and at each label
     psx_cyc_step(cpu, regs_mask);                before each instruction (loads time themselves);
                                                  a run of three or more with only register
                                                  arithmetic between is one psx_cyc_steps at
                                                  its first
     ...operation (the psx_gen_* helpers below)...
     psx_gen_branch_check(cpu, next);             after a branch's delay slot, inside the function
     psx_gen_leave(cpu, target);                  a jump out of the function, or its end
     psx_gen_slot_branch(cpu, pc, dest);          a transfer whose delay slot holds another
     psx_gen_epilogue();  return;                 every return path

   A continuation stub is psx_gen_continue(cpu, parent, label). A function the generator could
   not build tail-calls psx_unknown_dispatch(cpu, kseg1_address, key). Kernel routines copied
   from ROM to RAM use RAM addresses for keys, fetches, checks and JAL return addresses, and the
   ROM (KSEG1) address for labels and the `pc` their stubs set; the dispatcher maps the two.

   A unit supplies its dispatch table, its PsxDispatchUnit, its PsxBiosImage, kernel-body table
   and PsxBiosBackend, and its entry points and native-code query
   (PSX_DEFINE_DISPATCH_ENTRY_POINTS). */
#include "core/bios_module.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/exception_entry.h"
#include "core/cpu/icache.h"
#include "core/cpu/load_delay.h"
#include "core/cpu/load_timing.h"
#include "core/ram_store.h"
#include "core/cpu/traps.h"
#include "core/cpu/unit_latency.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_last_fn_entry; /* key of the last generated function entered */

/* Entry: one more generated body is running, so batched cycles wait for its epilogue. */
static inline __attribute__((always_inline)) void psx_gen_prologue(uint32_t key) {
    ++g_psx_cyc_bb_defer;
    g_psx_last_fn_entry = key;
}

/* For a function with labels: the label to resume at (0 = the first instruction; an address
   that names no label also starts there). `pc` is left 0. */
static inline uint32_t psx_gen_resume_label(CPUState* cpu) {
    const uint32_t label = cpu->pc;
    cpu->pc = 0;
    return label;
}

/* Every return path. The outermost body's return folds the batch and services devices. */
static inline __attribute__((always_inline)) void psx_gen_epilogue(void) {
    if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush_inline();
}

/* A branch inside the function, after its delay slot: `next` is the taken target or the
   fall-through. */
static inline __attribute__((always_inline)) void psx_gen_branch_check(CPUState* cpu,
                                                                       uint32_t next) {
    psx_cyc_batch_flush_inline();
    if (psx_check_interrupts_quiet(cpu)) return;
    psx_check_interrupts_at(cpu, next);
}

/* Leaving for `target` as the guest computed it (any segment: the dispatcher masks it). The
   caller then runs its epilogue and returns. */
static inline __attribute__((always_inline)) void psx_gen_leave(CPUState* cpu, uint32_t target) {
    psx_gen_branch_check(cpu, target);
    cpu->pc = target;
}

/* A jump or branch in the delay slot of the transfer at `pc`, whose destination (taken or not)
   is `dest`: the executor runs the second transfer and the instruction at dest as its delay
   slot, the interrupt check follows, and `pc` is where control goes on (0 after a give-up: a
   call in that slot, or a third transfer). The caller then runs its epilogue and returns. */
void psx_gen_slot_branch(CPUState* cpu, uint32_t pc, uint32_t dest);

/* A continuation stub: resume `parent` at `label` (its KSEG1 address). */
static inline void psx_gen_continue(CPUState* cpu, PsxGeneratedFn parent, uint32_t label) {
    cpu->pc = label;
    parent(cpu);
}

/* ADD, ADDI and SUB: on signed overflow the instruction writes nothing and raises the guest's
   overflow exception (psx_gen_overflow), after which the function returns to the dispatcher. */
static inline int psx_gen_add_overflows(uint32_t a, uint32_t b) {
    const int64_t sum = (int64_t)(int32_t)a + (int64_t)(int32_t)b;
    return sum != (int64_t)(int32_t)sum;
}
static inline int psx_gen_sub_overflows(uint32_t a, uint32_t b) {
    const int64_t diff = (int64_t)(int32_t)a - (int64_t)(int32_t)b;
    return diff != (int64_t)(int32_t)diff;
}
/* epc: the instruction, or the branch whose delay slot holds it (in_delay_slot 1). */
static inline void psx_gen_overflow(CPUState* cpu, uint32_t epc, int in_delay_slot) {
    psx_overflow_exception(cpu, epc, in_delay_slot);
}

/* The GTE's instructions (COP2 moves and commands; LWC2 and SWC2), after their step, as the
   executor runs them. */
void psx_gen_cop2(CPUState* cpu, uint32_t pc, uint32_t word);
void psx_gen_gte_memory(CPUState* cpu, uint32_t pc, uint32_t word);

/* MFC0 behaves like a load whose value is ready at once. */
static inline void psx_gen_mfc0(CPUState* cpu, uint32_t rt, uint32_t rd) {
    if (rt != 0) cpu->gpr[rt] = cpu->cop0[rd & 31];
    cpu->ld_pending_reg = (uint8_t)rt;
    cpu->ld_pending_credit = 0;
}

/* LWL and LWR: merge the aligned word at address & ~3 into rt's value, little-endian. */
static inline uint32_t psx_gen_lwl_merge(uint32_t rt_value, uint32_t word, uint32_t address) {
    const uint32_t shift = (3 - (address & 3)) * 8;
    const uint32_t keep = shift == 0 ? 0 : 0xFFFFFFFFu >> (32 - shift);
    return (rt_value & keep) | (word << shift);
}
static inline uint32_t psx_gen_lwr_merge(uint32_t rt_value, uint32_t word, uint32_t address) {
    const uint32_t shift = (address & 3) * 8;
    const uint32_t keep = shift == 0 ? 0 : 0xFFFFFFFFu << (32 - shift);
    return (rt_value & keep) | (word >> shift);
}

/* Loads: a misaligned address is reported and ends the run; otherwise the timed load performs
   the instruction's step, reads through the bus and makes rt the pending load. The raw value
   comes back for the caller to sign- or zero-extend. LWL and LWR load the aligned word. */
static inline __attribute__((always_inline)) uint32_t
psx_gen_load_word(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t regs_mask,
                  uint32_t insn_pc) {
    if (address & 3) psx_unaligned_access(cpu, address, insn_pc);
    return psx_cyc_load_ram_inline(cpu, address, rt, regs_mask, 4);
}
static inline __attribute__((always_inline)) uint32_t
psx_gen_load_half(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t regs_mask,
                  uint32_t insn_pc) {
    if (address & 1) psx_unaligned_access(cpu, address, insn_pc);
    return psx_cyc_load_ram_inline(cpu, address, rt, regs_mask, 2);
}
static inline __attribute__((always_inline)) uint32_t
psx_gen_load_byte(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t regs_mask) {
    return psx_cyc_load_byte(cpu, address, rt, regs_mask);
}

/* Stores: a misaligned address is reported and ends the run; otherwise the store goes through
   the record, never to the bus directly. A quiet RAM store behind the record's own bus function
   lands at once. */
static inline __attribute__((always_inline)) void
psx_gen_store_word(CPUState* cpu, uint32_t address, uint32_t value, uint32_t insn_pc) {
    if (address & 3) psx_unaligned_access(cpu, address, insn_pc);
    g_debug_last_store_pc = insn_pc;
    if (cpu->write_word == psx_write_word && psx_ram_store_quiet(address, value, 4)) return;
    cpu->write_word(address, value);
}
static inline __attribute__((always_inline)) void
psx_gen_store_half(CPUState* cpu, uint32_t address, uint32_t value, uint32_t insn_pc) {
    if (address & 1) psx_unaligned_access(cpu, address, insn_pc);
    g_debug_last_store_pc = insn_pc;
    if (cpu->write_half == psx_write_half && psx_ram_store_quiet(address, value, 2)) return;
    cpu->write_half(address, value & 0xFFFF);
}
static inline __attribute__((always_inline)) void
psx_gen_store_byte(CPUState* cpu, uint32_t address, uint32_t value, uint32_t insn_pc) {
    g_debug_last_store_pc = insn_pc;
    if (cpu->write_byte == psx_write_byte && psx_ram_store_quiet(address, value, 1)) return;
    cpu->write_byte(address, value & 0xFF);
}

/* Multiply and divide, with the console's results for division by zero and for the one
   quotient that does not fit. */
static inline __attribute__((always_inline)) void psx_gen_mult(CPUState* cpu, uint32_t rs,
                                                               uint32_t rt) {
    const int64_t product = (int64_t)(int32_t)rs * (int64_t)(int32_t)rt;
    cpu->hi = (uint32_t)((uint64_t)product >> 32);
    cpu->lo = (uint32_t)product;
    psx_muldiv_set_inline(cpu, psx_mult_latency_s_inline((int32_t)rs));
}
static inline void psx_gen_div(CPUState* cpu, uint32_t rs, uint32_t rt) {
    const int32_t n = (int32_t)rs, d = (int32_t)rt;
    if (d == 0) {
        cpu->lo = n < 0 ? 1u : 0xFFFFFFFFu;
        cpu->hi = rs;
    } else if (rs == 0x80000000u && d == -1) {
        cpu->lo = 0x80000000u;
        cpu->hi = 0;
    } else {
        cpu->lo = (uint32_t)(n / d);
        cpu->hi = (uint32_t)(n % d);
    }
    psx_muldiv_set(cpu, PSX_DIV_LATENCY);
}
static inline void psx_gen_divu(CPUState* cpu, uint32_t rs, uint32_t rt) {
    if (rt == 0) {
        cpu->lo = 0xFFFFFFFFu;
        cpu->hi = rs;
    } else {
        cpu->lo = rs / rt;
        cpu->hi = rs % rt;
    }
    psx_muldiv_set(cpu, PSX_DIV_LATENCY);
}
static inline __attribute__((always_inline)) uint32_t psx_gen_mfhi(CPUState* cpu) {
    psx_muldiv_stall_inline(cpu);
    return cpu->hi;
}
static inline __attribute__((always_inline)) uint32_t psx_gen_mflo(CPUState* cpu) {
    psx_muldiv_stall_inline(cpu);
    return cpu->lo;
}

/* SYSCALL: nonzero means the runtime redirected control; epilogue and return. */
static inline int psx_gen_syscall(CPUState* cpu, uint32_t insn_pc) {
    cpu->pc = insn_pc;
    return psx_syscall(cpu);
}

/* RFE, in the delay slot of the handler's final JR k0: pop the interrupt-enable/mode stack, then
   the JR's leave sequence follows. */
static inline void psx_gen_rfe(CPUState* cpu) {
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    cpu->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr >> 2) & 0x0Fu);
    psx_rfe_mark_escape();
}

/* The unit's two entry points over the shared dispatcher, and its answer to whether native code
   starts at an address (for PsxBiosBackend.has_native_code). */
#define PSX_DEFINE_DISPATCH_ENTRY_POINTS(prefix, unit)                                             \
    void prefix##_psx_dispatch(CPUState* cpu, uint32_t target) {                                   \
        psx_dispatch_impl(&(unit), cpu, target, 0);                                                \
    }                                                                                              \
    void prefix##_psx_dispatch_call(CPUState* cpu, uint32_t target, uint32_t ret) {                \
        psx_dispatch_impl(&(unit), cpu, target, ret);                                              \
    }                                                                                              \
    int prefix##_psx_has_native_code(uint32_t address) {                                           \
        return psx_dispatch_lookup(&(unit), psx_dispatch_key(&(unit), address)) != 0;              \
    }

#ifdef __cplusplus
}
#endif
