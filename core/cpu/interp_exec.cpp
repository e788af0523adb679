#include "core/cpu/interp_exec.h"

#include "core/cpu/interp_blocks.h"
#include "core/cpu/interp_exec_internal.h"
#include "platform/mips_isa.h"
#include "core/cpu/mips_insn_list.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/enhancement_hooks.h"
#include "core/cpu/exception_entry.h"
#include "core/cpu/generated_contract.h"
#include "core/cpu/icache.h"
#include "core/cpu/interp_maps.h"
#include "core/cpu/load_delay.h"
#include "core/cpu/load_timing.h"
#include "core/lockstep.h"
#include "core/memory.h"
#include "core/cpu/traps.h"
#include "core/cpu/unit_latency.h"
#include "core/cpu/gte/gte.h"

#include <cstring>

namespace {
// Where the branch whose delay slot runs next goes, when its caller does not say. A branch in that
// slot takes it as its own delay slot's address.
constexpr uint32_t kNoDest = 1;
} // namespace

extern "C" {

InterpExecState g_interp_exec = {0, 0, 0, 0, 0, 0, kNoDest, {}};

InterpUnsupported* interp_unsupported(void) {
    return &g_interp_exec.unsupported;
}

} // extern "C"

namespace interp {

constexpr uint32_t kSrBev = 1u << 22;

// Guest address-error exception: the vector the status register selects, with the old
// interrupt-enable/mode pairs pushed.
int address_error(CPUState* cpu, uint32_t pc, uint32_t address, uint32_t code) {
    cpu->cop0[MIPS_CP0_BADVADDR] = address;
    uint32_t& cause = cpu->cop0[MIPS_CP0_CAUSE];
    cause = (cause & 0x7FFFFF83u) | (code << 2);
    uint32_t& sr = cpu->cop0[MIPS_CP0_SR];
    sr = (sr & ~0x3Fu) | ((sr & 0xFu) << 2);
    cpu->cop0[MIPS_CP0_EPC] = pc;
    cpu->pc = (sr & kSrBev) ? 0xBFC00180u : 0x80000080u;
    g_interp_exec.exception_raised = true;
    return 1;
}

// Guest overflow exception of ADD, ADDI and SUB; in a delay slot the slot's caller moves EPC to
// the branch and sets BD, as for an address error.
int overflow(CPUState* cpu, uint32_t pc) {
    psx_overflow_exception(cpu, pc, 0);
    g_interp_exec.exception_raised = true;
    return 1;
}

} // namespace interp

namespace {

using interp::address_error;
using interp::has_exec_bit;
using interp::in_delay_region;
using interp::mark_executed;
using interp::overflow;
using interp::swl_merge;
using interp::swr_merge;

constexpr uint32_t kPhysMask = 0x1FFFFFFF;
constexpr uint32_t kRa = 31;
constexpr uint32_t kCauseBd = 1u << 31;
constexpr uint32_t kExcAdEL = MIPS_EXC_ADEL, kExcAdES = MIPS_EXC_ADES;

uint8_t* s_ram_base = nullptr;

inline uint8_t* ram_base() {
    if (!s_ram_base) s_ram_base = memory_get_ram_ptr();
    return s_ram_base;
}

using interp::kRolesPrimary;
using interp::kRolesSpecial;

// Clears aimed at r0, whose credit is never cleared, land here: nobody reads these bytes, and no
// clear waits on a load or a branch.
uint8_t s_credit_sink[32];

// psx_ld_issue with the registers the roles name, cleared without a loop.
__attribute__((always_inline)) inline void issue_by_roles(CPUState* cpu, uint32_t roles,
                                                          uint32_t rs, uint32_t rt, uint32_t rd) {
    psx_ld_absorb(cpu);
    uint8_t* credit = cpu->ld_credit;
    if (roles & 1) (rs ? credit : s_credit_sink)[rs] = 0;
    if (roles & 2) (rt ? credit : s_credit_sink)[rt] = 0;
    if (roles & 4) (rd ? credit : s_credit_sink)[rd] = 0;
    if (roles & 8) credit[kRa] = 0;
    psx_ld_retire(cpu, PSX_LD_NO_CANCEL);
}

// The same for an instruction whose roles are known where it is executed.
template <uint32_t kRoles>
__attribute__((always_inline)) inline void issue(CPUState* cpu, uint32_t rs, uint32_t rt,
                                                 uint32_t rd) {
    issue_by_roles(cpu, kRoles, rs, rt, rd);
}

inline void ld_pend_write(CPUState* cpu) {
    if (g_interp_exec.ld_pend_rt != 0)
        cpu->gpr[g_interp_exec.ld_pend_rt] = g_interp_exec.ld_pend_val;
    g_interp_exec.ld_pend_armed = 0;
}

inline bool is_control_transfer(uint32_t word) {
    return mips_is_control_transfer(word) != 0;
}

// A load's result reaches rt one instruction late: the instruction after the load still sees
// the value rt held before it (`old`), unless the load left rt as it was.
inline void delay_load(CPUState* cpu, uint32_t rt, uint32_t old) {
    if (rt == 0 || cpu->gpr[rt] == old) return;
    if (g_interp_exec.ld_pend_armed && g_interp_exec.ld_pend_rt != rt) ld_pend_write(cpu);
    g_interp_exec.ld_pend_rt = rt;
    g_interp_exec.ld_pend_val = cpu->gpr[rt];
    g_interp_exec.ld_pend_age = 0;
    g_interp_exec.ld_pend_armed = 1;
    cpu->gpr[rt] = old;
}

inline void icache_fetch(CPUState* cpu, uint32_t pc) {
    // A hit changes nothing once the model is decided, replay or not: one load and one compare.
    if (g_psx_icache_tv[psx_icache_index(pc)] == pc && g_psx_icache_active >= 0) return;
    if (g_ls_replay_active) return;
    const int32_t active = g_psx_icache_active;
    if (active < 0)
        psx_icache_fetch(cpu, pc);
    else if (active > 0 && g_psx_icache_tv[psx_icache_index(pc)] != pc)
        psx_icache_fetch_miss(cpu, pc);
}

int unsupported(uint32_t pc, uint32_t word, const char* reason) {
    ++dirty_ram_stats()->aborts;
    g_interp_exec.unsupported_seen = 1;
    g_interp_exec.unsupported.pc = pc;
    g_interp_exec.unsupported.insn = word;
    g_interp_exec.unsupported.reason = reason;
    return 1;
}

// What the step knows of where the instruction lies. kAnyRegion: anywhere; it works out the
// execution-map bit, and a delay slot is fetched through the bus. kRamPage: inside a RAM page the
// caller has checked, whose execution-map bit it gives; a slot in the same page is read from RAM.
// The BIOS's and kernel's RAM need nothing of their own here, so a run in either is a kRamPage.
enum Region { kAnyRegion, kRamPage };

template <Region kRegion, bool kInSlot>
__attribute__((always_inline)) inline int step(CPUState* cpu, uint32_t pc, uint32_t word,
                                               uint32_t* next, bool exec_bit);

// After a delay slot ran: true, unless it raised an exception, which then stands for the branch
// at branch_pc as on the console (EPC names the branch, CAUSE.BD is set).
inline bool slot_kept(CPUState* cpu, uint32_t branch_pc) {
    if (!g_interp_exec.exception_raised) return true;
    g_interp_exec.exception_raised = false;
    cpu->cop0[MIPS_CP0_EPC] = branch_pc;
    cpu->cop0[MIPS_CP0_CAUSE] |= kCauseBd;
    return false;
}

// Whether the branch or jump `word` (not a linking one) goes to its target, from the registers.
bool transfer_taken(const CPUState* cpu, uint32_t word) {
    const uint32_t a = cpu->gpr[mips_rs(word)], b = cpu->gpr[mips_rt(word)];
    switch (mips_op(word)) {
    case MIPS_OP_REGIMM:
        return (mips_rt(word) & 1) ? int32_t(a) >= 0 : int32_t(a) < 0;
    case MIPS_OP_BEQ:
        return a == b;
    case MIPS_OP_BNE:
        return a != b;
    case MIPS_OP_BLEZ:
        return int32_t(a) <= 0;
    case MIPS_OP_BGTZ:
        return int32_t(a) > 0;
    default:
        return true; // J, JR
    }
}

// One instruction in a delay slot, out of line for the rare paths: inside a slot the step does
// the same wherever it lies, so one copy serves them all.
__attribute__((noinline)) void slot_step(CPUState* cpu, uint32_t pc, uint32_t word) {
    uint32_t scratch;
    step<kRamPage, true>(cpu, pc, word, &scratch, has_exec_bit(pc));
}

// A branch or jump in the delay slot of the branch at pc going to outer, as the R3000A runs it:
// the slot's branch decides its destination, the instruction at the first branch's destination
// (third, fetched by the caller, fetched false when it could not be) runs as its delay slot, and
// control goes on at the second's target (taken) or after that instruction (not taken). Always
// false: cpu->pc is set here (to the exception vector when something faulted). A call from such
// a slot, a third transfer or a destination that cannot be fetched gives up.
bool slot_transfer_to(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t outer, bool fetched,
                      uint32_t third) {
    const uint32_t slot_pc = pc + 4;
    const uint32_t op = mips_op(word);
    if (outer == kNoDest || op == MIPS_OP_JAL ||
        (op == MIPS_OP_SPECIAL && mips_funct(word) == MIPS_FN_JALR)) {
        unsupported(slot_pc, word, "call in delay slot");
        cpu->pc = outer == kNoDest ? slot_pc + 4 : outer;
        return false;
    }
    if (!fetched || is_control_transfer(third)) {
        unsupported(outer, third, "control-transfer in delay slot");
        cpu->pc = outer;
        return false;
    }
    const bool taken = transfer_taken(cpu, word);
    g_interp_exec.exception_raised = false;
    cpu->pc = outer;
    slot_step(cpu, slot_pc, word); // links; JR checks its target
    ++g_dirty_ram_insns_run;
    if (!slot_kept(cpu, pc)) return false;
    const uint32_t dest = taken ? cpu->pc : outer + 4;
    slot_step(cpu, outer, third);
    ++g_dirty_ram_insns_run;
    if (slot_kept(cpu, slot_pc)) cpu->pc = dest;
    return false;
}

// The same for a slot met while the executor runs RAM code: the destination is the one the
// outer branch left, and the instruction there comes from RAM.
__attribute__((noinline)) bool slot_transfer(CPUState* cpu, uint32_t pc, uint32_t word) {
    const uint32_t outer = g_interp_exec.outer_dest;
    g_interp_exec.outer_dest = kNoDest;
    uint32_t third = 0;
    const bool fetched = outer != kNoDest && interp_fetch(outer, &third);
    return slot_transfer_to(cpu, pc, word, outer, fetched, third);
}

// The delay slot at pc + 4 of a branch or jump at pc, its word already fetched. False when the
// slot faulted: the exception then stands for the whole branch, as on the console (EPC names the
// branch, CAUSE.BD is set); false too when the slot held a branch, which set the destination.
__attribute__((always_inline)) inline bool slot_body(CPUState* cpu, uint32_t pc, uint32_t word,
                                                     bool exec_bit) {
    const uint32_t slot_pc = pc + 4;
    if (is_control_transfer(word)) return slot_transfer(cpu, pc, word);
    g_interp_exec.outer_dest = kNoDest;
    g_interp_exec.exception_raised = false;
    uint32_t scratch;
    step<kRamPage, true>(cpu, slot_pc, word, &scratch, exec_bit);
    ++g_dirty_ram_insns_run;
    return slot_kept(cpu, pc);
}

__attribute__((noinline)) bool run_delay_slot(CPUState* cpu, uint32_t pc) {
    const uint32_t slot_pc = pc + 4;
    uint32_t word;
    if (!interp_fetch(slot_pc, &word)) {
        unsupported(slot_pc, 0, "instruction fetch outside RAM");
        return true;
    }
    if (is_control_transfer(word)) return slot_transfer(cpu, pc, word);
    g_interp_exec.outer_dest = kNoDest;
    g_interp_exec.exception_raised = false;
    slot_step(cpu, slot_pc, word);
    ++g_dirty_ram_insns_run;
    return slot_kept(cpu, pc);
}

// A slot in the page of a straight run: the fetch stays in RAM, and the execution-map bit is the
// run's own. Out of line: the run's every branch and jump case would take a copy.
__attribute__((noinline)) bool run_delay_slot_in_page(CPUState* cpu, uint32_t pc, bool exec_bit) {
    uint32_t word;
    std::memcpy(&word, ram + ((pc + 4) & PSX_RAM_MASK & ~3u), 4);
    return slot_body(cpu, pc, word, exec_bit);
}

inline bool slot_in_same_page(uint32_t pc) {
    return (((pc + 4) ^ pc) & kPhysMask & ~0xFFFu) == 0;
}

// A delay slot never holds a control transfer (run_delay_slot refuses one before it runs), so
// the copy of the executor that runs slots has no path back into run_delay_slot.
template <Region kRegion, bool kInSlot>
inline bool delay_slot(CPUState* cpu, uint32_t pc, bool exec_bit) {
    if constexpr (kInSlot) {
        (void)cpu;
        (void)pc;
        (void)exec_bit;
        return true;
    } else if constexpr (kRegion == kAnyRegion) {
        (void)exec_bit;
        return run_delay_slot(cpu, pc);
    } else {
        if (slot_in_same_page(pc)) return run_delay_slot_in_page(cpu, pc, exec_bit);
        return run_delay_slot(cpu, pc);
    }
}

template <Region kRegion, bool kInSlot>
inline int branch(CPUState* cpu, uint32_t pc, bool taken, int32_t simm, bool exec_bit) {
    const uint32_t dest = taken ? pc + 4 + (uint32_t(simm) << 2) : pc + 8;
    if (!kInSlot) g_interp_exec.outer_dest = dest;
    if (!delay_slot<kRegion, kInSlot>(cpu, pc, exec_bit)) return 1;
    cpu->pc = dest;
    return 1;
}

inline void pgxp_alu(CPUState* cpu, uint32_t word, uint32_t result, uint32_t a, uint32_t b) {
    if (g_pgxp_active) g_enhancement_hooks.vertex.alu(cpu, word, result, a, b);
}

// A write to SR or CAUSE that leaves a software interrupt pending and enabled is taken before
// the next instruction.
int after_status_write(CPUState* cpu, uint32_t pc) {
    const uint32_t sr = cpu->cop0[MIPS_CP0_SR];
    if (!(sr & cpu->cop0[MIPS_CP0_CAUSE] & 0x300) || !(sr & 1)) return 0;
    const uint32_t resume = pc + 4;
    dirty_ram_set_safe_resume_pc(resume);
    cpu->pc = resume;
    // A load still in its delay belongs to the interrupted code: the handler's registers are
    // saved and restored around it, and its own instructions would otherwise complete it.
    dirty_ram_ld_delay_flush(cpu->gpr);
    psx_check_interrupts(cpu);
    dirty_ram_set_safe_resume_pc(0);
    return cpu->pc != resume ? 1 : 0;
}

// ---- Cases expanded from the instruction list -------------------------------------------------

// The instruction's key for the hook tables below: primary operations and SPECIAL functions share
// numbers.
constexpr uint32_t insn_key_OP(uint32_t op) {
    return op;
}
constexpr uint32_t insn_key_FN(uint32_t funct) {
    return 0x100u | funct;
}

// Widescreen hooks by instruction: a backdrop hook that takes the instruction's place (true: it
// ran instead), and one that adjusts the result. Instructions without either keep these.
template <uint32_t kKey> inline bool ws_replaces(CPUState*, uint32_t, uint32_t) {
    return false;
}
template <uint32_t kKey>
inline uint32_t ws_result(uint32_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t v) {
    return v;
}
#define WS_BACKDROP(key_)                                                                          \
    template <> inline bool ws_replaces<key_>(CPUState * cpu, uint32_t pc, uint32_t word) {        \
        return g_enhancement_hooks.ws.backdrop(cpu, pc, word);                                     \
    }
WS_BACKDROP(insn_key_FN(MIPS_FN_ADDU))
WS_BACKDROP(insn_key_FN(MIPS_FN_OR))
WS_BACKDROP(insn_key_OP(MIPS_OP_ADDI))
WS_BACKDROP(insn_key_OP(MIPS_OP_ADDIU))
#undef WS_BACKDROP
#define WS_RESULT(key_, expr_)                                                                     \
    template <>                                                                                    \
    inline uint32_t ws_result<key_>(uint32_t * r, uint32_t pc, uint32_t word, uint32_t rs,         \
                                    uint32_t x, uint32_t y, uint32_t v) {                          \
        (void)r, (void)pc, (void)word, (void)rs, (void)x, (void)y;                                 \
        return expr_;                                                                              \
    }
WS_RESULT(insn_key_FN(MIPS_FN_SUB), rs == 0 ? g_enhancement_hooks.ws.negsub(pc, y, v) : v)
WS_RESULT(insn_key_FN(MIPS_FN_SUBU), rs == 0 ? g_enhancement_hooks.ws.negsub(pc, y, v) : v)
WS_RESULT(insn_key_FN(MIPS_FN_SLT), g_enhancement_hooks.ws.slt(r, pc, word, v))
WS_RESULT(insn_key_FN(MIPS_FN_SLTU), g_enhancement_hooks.ws.sltu(pc, word, v))
WS_RESULT(insn_key_OP(MIPS_OP_ADDI), g_enhancement_hooks.ws.addi(pc, word, x, v))
WS_RESULT(insn_key_OP(MIPS_OP_ADDIU), g_enhancement_hooks.ws.addi(pc, word, x, v))
WS_RESULT(insn_key_OP(MIPS_OP_SLTI), g_enhancement_hooks.ws.slti(r, pc, word, x, v))
WS_RESULT(insn_key_OP(MIPS_OP_SLTIU), g_enhancement_hooks.ws.sltiu(pc, word, x, v))
WS_RESULT(insn_key_OP(MIPS_OP_LUI), g_enhancement_hooks.ws.lui(pc, word, v))
#undef WS_RESULT

// The immediate operand k and the precise-vertex operands by format.
#define EXEC_K_R 0u
#define EXEC_K_SH 0u
#define EXEC_K_SHV 0u
#define EXEC_K_IS uint32_t(mips_simm(word))
#define EXEC_K_IZ mips_imm(word)
#define EXEC_K_IU (mips_imm(word) << 16)
#define EXEC_PGXP_R x, y
#define EXEC_PGXP_SH y, sa
#define EXEC_PGXP_SHV y, x
#define EXEC_PGXP_IS x, k
#define EXEC_PGXP_IZ x, k
#define EXEC_PGXP_IU 0, 0

// One arithmetic case: the issue cycle, a hook in its place, the overflow exception, the result
// with its hook, its register, then `finish_`: the precise-vertex note and r0 cleared (SPECIAL
// functions note first, primary operations clear first).
#define EXEC_ALU_CASE(field_, name_, fmt_, tracked_, value_, overflows_, dest_, roles_, finish_)   \
    case MIPS_##field_##_##name_: {                                                                \
        constexpr uint32_t kKey = insn_key_##field_(MIPS_##field_##_##name_);                      \
        issue<roles_[MIPS_##field_##_##name_]>(cpu, rs, rt, rd);                                   \
        if (g_ws_interp_hooks && ws_replaces<kKey>(cpu, pc, word)) return 0;                       \
        [[maybe_unused]] const uint32_t x = a, y = r[rt], k = EXEC_K_##fmt_;                       \
        if (overflows_) return overflow(cpu, pc);                                                  \
        uint32_t value = (value_);                                                                 \
        if (g_ws_interp_hooks) value = ws_result<kKey>(r, pc, word, rs, x, y, value);              \
        r[dest_] = value;                                                                          \
        finish_(tracked_, fmt_);                                                                   \
    }
#define EXEC_FINISH_FN(tracked_, fmt_)                                                             \
    if (tracked_) pgxp_alu(cpu, word, value, EXEC_PGXP_##fmt_);                                    \
    break
#define EXEC_FINISH_OP(tracked_, fmt_)                                                             \
    r[0] = 0;                                                                                      \
    if (tracked_) pgxp_alu(cpu, word, value, EXEC_PGXP_##fmt_);                                    \
    return 0
#define EXEC_ALU_ROW(field_, name_, fmt_, tracked_, value_)                                        \
    EXEC_ALU_##field_(name_, fmt_, tracked_, value_, 0)
#define EXEC_TRAP_ROW(field_, name_, fmt_, tracked_, value_, overflows_)                           \
    EXEC_ALU_##field_(name_, fmt_, tracked_, value_, overflows_)
#define EXEC_BRANCH_ROW(field_, name_, fmt_, taken_) EXEC_BRANCH_##field_(name_, taken_)

#define EXEC_ALU_FN(name_, fmt_, tracked_, value_, overflows_)                                     \
    EXEC_ALU_CASE(FN, name_, fmt_, tracked_, value_, overflows_, rd, kRolesSpecial, EXEC_FINISH_FN)
#define EXEC_ALU_OP(...)

template <Region kRegion, bool kInSlot>
__attribute__((always_inline)) inline int exec_special(CPUState* cpu, uint32_t pc, uint32_t word,
                                                       uint32_t* next, bool exec_bit) {
    uint32_t* r = cpu->gpr;
    const uint32_t rs = mips_rs(word), rt = mips_rt(word), rd = mips_rd(word);
    const uint32_t sa = mips_sa(word);
    const uint32_t a = r[rs], b = r[rt];
    uint32_t v;
    switch (mips_funct(word)) {
        MIPS_INSNS_ALU(EXEC_ALU_ROW)
        MIPS_INSNS_ALU_TRAP(EXEC_TRAP_ROW)
    case MIPS_FN_JR:
        issue<kRolesSpecial[MIPS_FN_JR]>(cpu, rs, rt, rd);
        if (a & 3) return address_error(cpu, pc, a, kExcAdEL);
        if (!kInSlot) g_interp_exec.outer_dest = a;
        if (!delay_slot<kRegion, kInSlot>(cpu, pc, exec_bit)) return 1;
        cpu->pc = a;
        return 1;
    case MIPS_FN_JALR: {
        issue<kRolesSpecial[MIPS_FN_JALR]>(cpu, rs, rt, rd);
        if (a & 3) return address_error(cpu, pc, a, kExcAdEL);
        const uint32_t link = rd ? rd : kRa;
        r[link] = pc + 8;
        if (!kInSlot) g_interp_exec.outer_dest = a;
        if (!delay_slot<kRegion, kInSlot>(cpu, pc, exec_bit)) return 1;
        const uint32_t slot = callret_begin(cpu, pc, a);
        uint32_t exit_code = 0;
        const int result =
            dirty_ram_call_procedure(cpu, a, pc + 8, next, 0, link == kRa, &exit_code);
        callret_end(slot, cpu, exit_code);
        return result;
    }
    case MIPS_FN_SYSCALL:
        issue<kRolesSpecial[MIPS_FN_SYSCALL]>(cpu, rs, rt, rd);
        cpu->pc = pc;
        if (psx_syscall(cpu) != 0 && cpu->pc != 0) return 1;
        return 0;
    case MIPS_FN_BREAK:
        issue<kRolesSpecial[MIPS_FN_BREAK]>(cpu, rs, rt, rd);
        psx_break(cpu, (word >> 6) & 0xFFFFF, pc);
        return 1;
    case MIPS_FN_SYNC:
        issue<kRolesSpecial[MIPS_FN_SYNC]>(cpu, rs, rt, rd);
        break;
    case MIPS_FN_MFHI:
        issue<kRolesSpecial[MIPS_FN_MFHI]>(cpu, rs, rt, rd);
        v = psx_gen_mfhi(cpu);
        r[rd] = v;
        pgxp_alu(cpu, word, v, v, 0);
        break;
    case MIPS_FN_MTHI:
        issue<kRolesSpecial[MIPS_FN_MTHI]>(cpu, rs, rt, rd);
        cpu->hi = a;
        pgxp_alu(cpu, word, a, a, 0);
        break;
    case MIPS_FN_MFLO:
        issue<kRolesSpecial[MIPS_FN_MFLO]>(cpu, rs, rt, rd);
        v = psx_gen_mflo(cpu);
        r[rd] = v;
        pgxp_alu(cpu, word, v, v, 0);
        break;
    case MIPS_FN_MTLO:
        issue<kRolesSpecial[MIPS_FN_MTLO]>(cpu, rs, rt, rd);
        cpu->lo = a;
        pgxp_alu(cpu, word, a, a, 0);
        break;
    case MIPS_FN_MULT:
        issue<kRolesSpecial[MIPS_FN_MULT]>(cpu, rs, rt, rd);
        psx_gen_mult(cpu, a, b);
        if (g_pgxp_active) g_enhancement_hooks.vertex.muldiv(cpu, word, cpu->hi, cpu->lo, a, b);
        break;
    case MIPS_FN_MULTU: {
        issue<kRolesSpecial[MIPS_FN_MULTU]>(cpu, rs, rt, rd);
        const uint64_t p = uint64_t(a) * b;
        cpu->hi = uint32_t(p >> 32);
        cpu->lo = uint32_t(p);
        if (g_pgxp_active) g_enhancement_hooks.vertex.muldiv(cpu, word, cpu->hi, cpu->lo, a, b);
        psx_muldiv_set(cpu, psx_mult_latency_u(a));
        break;
    }
    case MIPS_FN_DIV:
        issue<kRolesSpecial[MIPS_FN_DIV]>(cpu, rs, rt, rd);
        psx_gen_div(cpu, a, b);
        if (g_pgxp_active) g_enhancement_hooks.vertex.muldiv(cpu, word, cpu->hi, cpu->lo, a, b);
        break;
    case MIPS_FN_DIVU:
        issue<kRolesSpecial[MIPS_FN_DIVU]>(cpu, rs, rt, rd);
        psx_gen_divu(cpu, a, b);
        if (g_pgxp_active) g_enhancement_hooks.vertex.muldiv(cpu, word, cpu->hi, cpu->lo, a, b);
        break;
    default:
        issue_by_roles(cpu, kRolesSpecial[mips_funct(word)], rs, rt, rd);
        return unsupported(pc, word, "SPECIAL funct");
    }
    r[0] = 0;
    return 0;
}

int exec_cop0(CPUState* cpu, uint32_t pc, uint32_t word) {
    const uint32_t rs = mips_rs(word), rt = mips_rt(word), rd = mips_rd(word);
    switch (rs) {
    case MIPS_COP_MF:
    case MIPS_COP_CF:
        psx_gen_mfc0(cpu, rt, rd);
        cpu->gpr[0] = 0;
        return 0;
    case MIPS_COP_MT:
    case MIPS_COP_CT: {
        const uint32_t v = cpu->gpr[rt];
        if (rd == MIPS_CP0_CAUSE)
            cpu->cop0[rd] = (cpu->cop0[rd] & ~0x300u) | (v & 0x300u);
        else
            cpu->cop0[rd] = v;
        if (rd == MIPS_CP0_SR || rd == MIPS_CP0_CAUSE) return after_status_write(cpu, pc);
        return 0;
    }
    case MIPS_COP_CO:
        if (mips_funct(word) == MIPS_COP0_RFE) {
            // RFE pops the enable/mode stack; the oldest pair (bits 4-5) stays as it was.
            const uint32_t sr = cpu->cop0[MIPS_CP0_SR];
            cpu->cop0[MIPS_CP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
            psx_rfe_mark_escape();
            return 0;
        }
        break;
    default:
        break;
    }
    return unsupported(pc, word, "COP0 op");
}

int exec_cop2(CPUState* cpu, uint32_t pc, uint32_t word) {
    const uint32_t rs = mips_rs(word), rt = mips_rt(word), rd = mips_rd(word);
    uint32_t v;
    switch (rs) {
    case MIPS_COP_MF:
        psx_gte_read(cpu, rt);
        v = gte_read_data(cpu, rd);
        cpu->gpr[rt] = v;
        cpu->gpr[0] = 0;
        if (g_pgxp_active) g_enhancement_hooks.vertex.cop2(cpu, word, v, 0);
        return 0;
    case MIPS_COP_CF:
        psx_gte_read(cpu, rt);
        v = gte_read_ctrl(cpu, rd);
        cpu->gpr[rt] = v;
        cpu->gpr[0] = 0;
        if (g_pgxp_active) g_enhancement_hooks.vertex.cop2(cpu, word, v, 0);
        return 0;
    case MIPS_COP_MT:
        psx_gte_stall(cpu);
        gte_write_data(cpu, rd, cpu->gpr[rt]);
        if (g_pgxp_active) g_enhancement_hooks.vertex.cop2(cpu, word, cpu->gpr[rt], 0);
        return 0;
    case MIPS_COP_CT:
        psx_gte_stall(cpu);
        gte_write_ctrl(cpu, rd, cpu->gpr[rt]);
        return 0;
    default:
        if (rs >= MIPS_COP_CO) {
            gte_execute(cpu, mips_cop_cmd(word));
            return 0;
        }
        return unsupported(pc, word, "COP2 op");
    }
}

// Loads and stores, LB through SWR.
__attribute__((always_inline)) inline int exec_memory(CPUState* cpu, uint32_t pc, uint32_t word,
                                                      uint32_t op) {
    uint32_t* r = cpu->gpr;
    const uint32_t rs = mips_rs(word), rt = mips_rt(word);
    const uint32_t address = r[rs] + uint32_t(mips_simm(word));
    const uint32_t base_mask = 1u << rs;
    const uint32_t old = r[rt];
    uint32_t v;
    switch (op) {
    case MIPS_OP_LB:
        v = uint32_t(int32_t(int8_t(psx_cyc_load_byte(cpu, address, rt, base_mask))));
        break;
    case MIPS_OP_LBU:
        v = psx_cyc_load_byte(cpu, address, rt, base_mask) & 0xFF;
        break;
    case MIPS_OP_LH:
    case MIPS_OP_LHU:
        if (address & 1) {
            psx_ld_issue(cpu, base_mask, PSX_LD_NO_CANCEL);
            return address_error(cpu, pc, address, kExcAdEL);
        }
        v = psx_cyc_load_ram_inline(cpu, address, rt, base_mask, 2) & 0xFFFF;
        if (op == MIPS_OP_LH) v = uint32_t(int32_t(int16_t(v)));
        break;
    case MIPS_OP_LW:
        if (address & 3) {
            psx_ld_issue(cpu, base_mask, PSX_LD_NO_CANCEL);
            return address_error(cpu, pc, address, kExcAdEL);
        }
        v = psx_cyc_load_ram_inline(cpu, address, rt, base_mask, 4);
        if (g_ws_interp_hooks) v = g_enhancement_hooks.ws.lw(pc, v);
        break;
    case MIPS_OP_LWL:
        v = psx_gen_lwl_merge(r[rt], psx_cyc_load_ram_inline(cpu, address & ~3u, rt, base_mask, 4),
                              address);
        break;
    case MIPS_OP_LWR:
        v = psx_gen_lwr_merge(r[rt], psx_cyc_load_ram_inline(cpu, address & ~3u, rt, base_mask, 4),
                              address);
        break;
    case MIPS_OP_SB:
        g_debug_last_store_pc = pc;
        v = r[rt] & 0xFF;
        cpu->write_byte(address, v);
        if (g_pgxp_active) g_enhancement_hooks.vertex.store(cpu, word, address, v);
        return 0;
    case MIPS_OP_SH:
        if (address & 1) return address_error(cpu, pc, address, kExcAdES);
        g_debug_last_store_pc = pc;
        v = r[rt] & 0xFFFF;
        if (g_ws_interp_hooks) v = g_enhancement_hooks.ws.sh(pc, v);
        cpu->write_half(address, v);
        if (g_pgxp_active) g_enhancement_hooks.vertex.store(cpu, word, address, v);
        return 0;
    case MIPS_OP_SW:
        if (address & 3) return address_error(cpu, pc, address, kExcAdES);
        g_debug_last_store_pc = pc;
        cpu->write_word(address, r[rt]);
        if (g_pgxp_active) g_enhancement_hooks.vertex.store(cpu, word, address, r[rt]);
        return 0;
    case MIPS_OP_SWL:
    case MIPS_OP_SWR: {
        g_debug_last_store_pc = pc;
        const uint32_t aligned = address & ~3u;
        const uint32_t mem = cpu->read_word(aligned);
        cpu->write_word(aligned, op == MIPS_OP_SWL ? swl_merge(mem, r[rt], address)
                                                   : swr_merge(mem, r[rt], address));
        if (g_pgxp_active) g_enhancement_hooks.vertex.store(cpu, word, address, r[rt]);
        return 0;
    }
    default:
        return unsupported(pc, word, "primary opcode");
    }
    r[rt] = v;
    r[0] = 0;
    if (g_pgxp_active) g_enhancement_hooks.vertex.load(cpu, word, address, v);
    delay_load(cpu, rt, old);
    return 0;
}

int exec_gte_memory(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t op) {
    const uint32_t rs = mips_rs(word), rt = mips_rt(word);
    const uint32_t address = cpu->gpr[rs] + uint32_t(mips_simm(word));
    psx_gte_stall(cpu);
    if (op == MIPS_OP_LWC2) {
        const uint32_t v = psx_cyc_lwc2_read(cpu, address);
        gte_write_data(cpu, rt, v);
        if (g_pgxp_active) g_enhancement_hooks.vertex.cop2(cpu, word, v, address);
        return 0;
    }
    g_debug_last_store_pc = pc;
    const uint32_t v = gte_read_data(cpu, rt);
    cpu->write_word(address, v);
    if (g_pgxp_active) {
        g_enhancement_hooks.vertex.gte_store_word(address, rt);
        g_enhancement_hooks.vertex.cop2(cpu, word, v, address);
    }
    return 0;
}

#undef EXEC_ALU_FN
#undef EXEC_ALU_OP
#define EXEC_ALU_FN(...)
#define EXEC_ALU_OP(name_, fmt_, tracked_, value_, overflows_)                                     \
    EXEC_ALU_CASE(OP, name_, fmt_, tracked_, value_, overflows_, rt, kRolesPrimary, EXEC_FINISH_OP)
#define EXEC_BRANCH_OP(name_, taken_)                                                              \
    case MIPS_OP_##name_: {                                                                        \
        issue<kRolesPrimary[MIPS_OP_##name_]>(cpu, rs, rt, rd);                                    \
        [[maybe_unused]] const uint32_t x = a, y = r[rt];                                          \
        return branch<kRegion, kInSlot>(cpu, pc, (taken_), simm, exec_bit);                        \
    }
// REGIMM's branches are told apart by rt, below.
#define EXEC_BRANCH_RI(name_, taken_)

// Everything after the load-delay, map, fetch and issue-cycle bookkeeping.
template <Region kRegion, bool kInSlot>
__attribute__((always_inline)) inline int execute(CPUState* cpu, uint32_t pc, uint32_t word,
                                                  uint32_t op, uint32_t* next, bool exec_bit) {
    uint32_t* r = cpu->gpr;
    const uint32_t rs = mips_rs(word), rt = mips_rt(word), rd = mips_rd(word);
    const int32_t simm = mips_simm(word);
    const uint32_t a = r[rs];
    switch (op) {
    case MIPS_OP_SPECIAL:
        return exec_special<kRegion, kInSlot>(cpu, pc, word, next, exec_bit);
    case MIPS_OP_REGIMM: {
        issue_by_roles(cpu, (rt & 0x1E) == MIPS_RI_BLTZAL ? 9 : 1, rs, rt, rd);
        bool taken;
        switch (rt) {
        case MIPS_RI_BLTZ:
        case MIPS_RI_BLTZAL:
            taken = int32_t(a) < 0;
            break;
        case MIPS_RI_BGEZ:
        case MIPS_RI_BGEZAL:
            taken = int32_t(a) >= 0;
            break;
        default:
            return unsupported(pc, word, "REGIMM rt");
        }
        if (rt == MIPS_RI_BLTZ && g_ws_interp_hooks)
            taken = g_enhancement_hooks.ws.bltz(pc, a, taken);
        if (rt & MIPS_RI_BLTZAL) r[kRa] = pc + 8;
        return branch<kRegion, kInSlot>(cpu, pc, taken, simm, exec_bit);
    }
    case MIPS_OP_J:
    case MIPS_OP_JAL: {
        issue_by_roles(cpu, kRolesPrimary[op], rs, rt, rd);
        const uint32_t target = mips_jump_target(pc, word);
        if (op == MIPS_OP_JAL) r[kRa] = pc + 8;
        if (!kInSlot) g_interp_exec.outer_dest = target;
        if (!delay_slot<kRegion, kInSlot>(cpu, pc, exec_bit)) return 1;
        if (op == MIPS_OP_J) {
            cpu->pc = target;
            return 1;
        }
        uint32_t exit_code = 0;
        return dirty_ram_call_procedure(cpu, target, pc + 8, next, 1, 1, &exit_code);
    }
        MIPS_INSNS_BRANCH(EXEC_BRANCH_ROW)
        MIPS_INSNS_ALU(EXEC_ALU_ROW)
        MIPS_INSNS_ALU_TRAP(EXEC_TRAP_ROW)
    case MIPS_OP_COP0:
        issue<kRolesPrimary[MIPS_OP_COP0]>(cpu, rs, rt, rd);
        return exec_cop0(cpu, pc, word);
    case MIPS_OP_COP2:
        issue<kRolesPrimary[MIPS_OP_COP2]>(cpu, rs, rt, rd);
        return exec_cop2(cpu, pc, word);
    case MIPS_OP_LWC2:
    case MIPS_OP_SWC2:
        static_assert(kRolesPrimary[MIPS_OP_LWC2] == kRolesPrimary[MIPS_OP_SWC2],
                      "LWC2 and SWC2 share roles");
        issue<kRolesPrimary[MIPS_OP_SWC2]>(cpu, rs, rt, rd);
        return exec_gte_memory(cpu, pc, word, op);
    case MIPS_OP_LB:
    case MIPS_OP_LH:
    case MIPS_OP_LWL:
    case MIPS_OP_LW:
    case MIPS_OP_LBU:
    case MIPS_OP_LHU:
    case MIPS_OP_LWR:
        // Loads issue inside their timed helpers.
        return exec_memory(cpu, pc, word, op);
    case MIPS_OP_SB:
    case MIPS_OP_SH:
    case MIPS_OP_SWL:
    case MIPS_OP_SW:
    case MIPS_OP_SWR:
        issue_by_roles(cpu, kRolesPrimary[op], rs, rt, rd);
        return exec_memory(cpu, pc, word, op);
    default:
        issue_by_roles(cpu, kRolesPrimary[op], rs, rt, rd);
        return unsupported(pc, word, "primary opcode");
    }
    r[0] = 0;
    return 0;
}

#undef EXEC_ALU_FN
#undef EXEC_ALU_OP
#undef EXEC_BRANCH_OP
#undef EXEC_BRANCH_RI
#undef EXEC_ALU_ROW
#undef EXEC_TRAP_ROW
#undef EXEC_BRANCH_ROW
#undef EXEC_ALU_CASE
#undef EXEC_FINISH_FN
#undef EXEC_FINISH_OP

} // namespace

// Generated code runs the GTE's instructions through the executor's own cases, so both charge
// and compute them alike.
extern "C" void psx_gen_cop2(CPUState* cpu, uint32_t pc, uint32_t word) {
    exec_cop2(cpu, pc, word);
}

extern "C" void psx_gen_gte_memory(CPUState* cpu, uint32_t pc, uint32_t word) {
    exec_gte_memory(cpu, pc, word, mips_op(word));
}

extern "C" uint32_t fetch_word(uint32_t ram_offset) {
    uint32_t w;
    std::memcpy(&w, ram_base() + (ram_offset & PSX_RAM_MASK & ~3u), 4);
    return w;
}

extern "C" void dirty_ram_ld_delay_flush(uint32_t* registers) {
    if (g_interp_exec.ld_pend_armed) {
        if (g_interp_exec.ld_pend_rt != 0)
            registers[g_interp_exec.ld_pend_rt] = g_interp_exec.ld_pend_val;
        g_interp_exec.ld_pend_armed = 0;
    }
    registers[0] = 0;
}

extern "C" void dirty_ram_ld_delay_discard(void) {
    g_interp_exec.ld_pend_armed = 0;
}

extern "C" void interp_exec_reset(void) {
    g_interp_exec = InterpExecState{};
    g_interp_exec.outer_dest = kNoDest;
}

extern "C" void exec_delay_slot(CPUState* cpu, uint32_t pc) {
    g_interp_exec.outer_dest = kNoDest;
    run_delay_slot(cpu, pc - 4);
}

bool interp::delay_slot_from_ram(CPUState* cpu, uint32_t pc, uint32_t dest) {
    g_interp_exec.outer_dest = dest;
    return run_delay_slot(cpu, pc);
}

namespace {

// The whole of one instruction; inlined into every entry point so that the run loop pays no call
// per instruction. `exec_bit`: the pc has a bit in the execution maps (kAnyRegion works it out).
template <Region kRegion, bool kInSlot>
__attribute__((always_inline)) inline int step(CPUState* cpu, uint32_t pc, uint32_t word,
                                               uint32_t* next, bool exec_bit) {
    const uint32_t op = mips_op(word);
    const uint32_t rt = mips_rt(word);

    if (g_interp_exec.ld_pend_armed) {
        if (g_interp_exec.ld_pend_age ||
            ((op == MIPS_OP_LWL || op == MIPS_OP_LWR) && rt == g_interp_exec.ld_pend_rt))
            ld_pend_write(cpu);
        else if (mips_dest_reg(word) == g_interp_exec.ld_pend_rt)
            g_interp_exec.ld_pend_armed = 0; // the later write wins: the load never lands
        else if (op == MIPS_OP_SPECIAL &&
                 (mips_funct(word) == MIPS_FN_SYSCALL || mips_funct(word) == MIPS_FN_BREAK))
            ld_pend_write(cpu); // the load completes before the exception's handler runs
        else
            g_interp_exec.ld_pend_age = 1; // this is the delay slot: it still sees the old value
    }
    if (kRegion == kAnyRegion) exec_bit = has_exec_bit(pc);
    if (exec_bit) mark_executed(pc);
    *next = pc + 4;
    icache_fetch(cpu, pc);

    // Loads hold their result back themselves (delay_load).
    return execute<kRegion, kInSlot>(cpu, pc, word, op, next, exec_bit);
}

// exec_run_straight's executor part. Every pc of the run lies in one RAM page (a sequential step
// that leaves it ends the run), so whether a fetch stays inside RAM and whether the pc has an
// execution-map bit are the same for all of them. One copy for both of its callers.
__attribute__((noinline)) int run_straight(CPUState* cpu, uint32_t pc, uint32_t stop, uint32_t page,
                                           uint32_t limit, uint32_t* ran, uint32_t* next) {
    uint32_t count = 0;
    int how;
    const bool exec_bit = has_exec_bit(pc);
    if ((pc & kPhysMask) >= 0x800000u) {
        unsupported(pc, 0, "instruction fetch outside RAM");
        *ran = 0;
        return PSX_STRAIGHT_UNSUPPORTED;
    }
    // The run only moves forward, so it cannot end before it is `span` bytes past its first pc
    // (the page's end, the stop address ahead in the page or the limit, whichever comes first):
    // below that one compare stands for the three exact tests.
    const uint32_t first = pc;
    uint32_t span = ((pc & kPhysMask) >> 12) == page ? ((pc | 0xFFFu) + 1) - pc : 4;
    const uint32_t to_stop = stop - pc;
    if ((to_stop & 3) == 0 && to_stop >= 4 && to_stop < span) span = to_stop;
    if (limit != 0 && uint64_t(limit) * 4 < span) span = limit * 4;
    for (;;) {
        uint32_t word;
        std::memcpy(&word, ram + (pc & PSX_RAM_MASK & ~3u), 4);
        uint32_t n;
        const int result = step<kRamPage, false>(cpu, pc, word, &n, exec_bit);
        if (__builtin_expect((result != 0) | g_interp_exec.unsupported_seen, 0)) {
            if (g_interp_exec.unsupported_seen) {
                how = PSX_STRAIGHT_UNSUPPORTED;
                break;
            }
            ++g_dirty_ram_insns_run;
            ++count;
            how = PSX_STRAIGHT_TRANSFER;
            break;
        }
        ++g_dirty_ram_insns_run;
        ++count;
        if (n - first >= span && (n == stop || ((n & kPhysMask) >> 12) != page || count == limit)) {
            *next = n;
            how = PSX_STRAIGHT_SEQUENTIAL;
            break;
        }
        pc = n;
    }
    *ran = count;
    return how;
}

} // namespace

extern "C" int exec_one_fetched(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next) {
    return step<kAnyRegion, false>(cpu, pc, word, next, false);
}

extern "C" void exec_slot_transfer(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t dest,
                                   int fetched, uint32_t dest_word) {
    g_interp_exec.outer_dest = kNoDest;
    slot_transfer_to(cpu, pc, word, dest, fetched != 0, dest_word);
}

__attribute__((noinline)) int interp::plain_step(CPUState* cpu, uint32_t pc, uint32_t word,
                                                 uint32_t* next, bool exec_bit) {
    return step<kRamPage, false>(cpu, pc, word, next, exec_bit);
}

extern "C" int exec_run_straight_reference(CPUState* cpu, uint32_t pc, uint32_t stop, uint32_t page,
                                           uint32_t limit, uint32_t* ran, uint32_t* next) {
    return run_straight(cpu, pc, stop, page, limit, ran, next);
}

extern "C" int exec_run_straight(CPUState* cpu, uint32_t pc, uint32_t stop, uint32_t page,
                                 uint32_t limit, uint32_t* ran, uint32_t* next) {
    // Decoded blocks first, one after the other while the run goes on sequentially in the page;
    // whatever they leave (or decline) the executor finishes. The run's first pc decides the
    // region for every pc of the page.
    uint32_t done = 0;
    if (interp_blocks_enabled() && !in_delay_region(pc)) {
        while (((pc & kPhysMask) >> 12) == page) {
            uint32_t r = 0, n = 0;
            int how;
            if (g_interp_exec.ld_pend_armed) {
                // The instruction after a load still in its delay (one the block path left to
                // the reference step) may read the old value or overtake the load: it runs here.
                how = run_straight(cpu, pc, stop, page, 1, &r, &n);
            } else {
                how = interp_blocks_run(cpu, pc, stop, limit - done, &r, &n);
                if (how < 0) break;
            }
            done += r;
            if (how != PSX_STRAIGHT_SEQUENTIAL || n == stop || ((n & kPhysMask) >> 12) != page ||
                done >= limit) {
                *ran = done;
                *next = n;
                return how;
            }
            pc = n;
        }
    }
    uint32_t r = 0;
    const int how = run_straight(cpu, pc, stop, page, limit - done, &r, next);
    *ran = done + r;
    return how;
}
