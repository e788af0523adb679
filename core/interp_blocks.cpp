#include "core/interp_blocks.h"

#include "core/dirty_ram_interp.h"
#include "core/exception_entry.h"
#include "core/generated_contract.h"
#include "core/icache.h"
#include "core/interp_exec.h"
#include "core/interp_exec_internal.h"
#include "core/load_delay.h"
#include "core/load_timing.h"
#include "core/lockstep.h"
#include "core/memory.h"
#include "core/mips_isa.h"
#include "core/timing_switches.h"
#include "core/unit_latency.h"
#include "gpu/gte/pgxp.h"
#include "gpu/widescreen_cull.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {

uint32_t g_interp_block_words[0x200000 / 4 / 32];
uint64_t g_interp_blocks_built = 0;
uint64_t g_interp_blocks_dropped = 0;
uint64_t g_interp_block_runs = 0;
uint64_t g_interp_block_timed_runs = 0;

} // extern "C"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFF;
constexpr uint32_t kRamWindow = 0x800000; // main RAM and its mirrors
constexpr uint32_t kRamOffsetMask = PSX_RAM_SIZE - 1;
constexpr uint32_t kSlots = PSX_RAM_SIZE / 4;
constexpr uint32_t kPages = PSX_RAM_SIZE >> 12;
constexpr uint32_t kMaxOps = 256;
constexpr uint32_t kRa = 31;
constexpr uint32_t kCauseBd = 1u << 31;

struct Op;
// 0: sequential at pc + 4; 1: control transfer, `pc` holds the next address; 2: sequential at
// s_fallback_next (a call came back), the block ends.
using OpFn = int (*)(CPUState* cpu, const Op* op);

enum OpFlags : uint8_t {
    kExecBit = 1, // the pc has a bit in the execution maps
    kClears = 2,  // clr names registers whose load latency the instruction ends
};

// One decoded instruction. Handlers copy what they need before anything that may run device
// catch-up or nested guest code: either can drop the block this op lives in.
struct Op {
    OpFn fn;
    // The same instruction without its timing steps, for an instruction that cannot fault, touch
    // memory or read the clock (null otherwise); a run of them is timed as a whole.
    OpFn pure;
    uint32_t pc;
    uint32_t word;
    uint8_t rs, rt, rd, sa;
    uint8_t clr[3];
    uint8_t flags;
    uint16_t run_len;    // instructions from here to the end of the pure run (0: not pure)
    uint16_t run_issues; // their issue cycles, a delay slot in the run included
    uint32_t run_clears; // registers whose load latency the run ends (bit per register)
    uint32_t own_clears; // registers whose load latency this instruction ends
};

struct Block {
    uint32_t pc;
    uint32_t ram_offset; // first covered byte
    uint32_t bytes;      // covered bytes, delay slot included
    uint32_t top_ops;    // instructions counted as steps (delay slots are not)
    uint32_t n_ops;
    Op ops[1];
};

int s_enabled = -1;
uint32_t s_epoch = 0; // changes whenever a block is dropped
uint32_t s_fallback_next = 0;
Block** s_table = nullptr;                 // by RAM word of the entry pc
std::vector<Block*> s_page_blocks[kPages]; // every block, by the page it lies in

// ---- Per-instruction steps ------------------------------------------------------------------

// The slow halves of the per-instruction steps, out of the handlers' way.
__attribute__((cold, noinline)) void icache_miss_cold(CPUState* cpu, uint32_t pc) {
    psx_icache_fetch_miss(cpu, pc);
}
__attribute__((cold, noinline)) void charge_cold() {
    psx_cyc_charge(1);
}

// The execution-map step (alone in a pure run, which has checked the instruction cache for all
// its words).
__attribute__((always_inline)) inline void mark_only(uint32_t pc, uint8_t flags) {
    if (flags & kExecBit) {
        // Inline: a store beside code clears the page's bits, and every instruction of the page
        // then sets its own again.
        const uint32_t w = (pc & kRamOffsetMask) >> 2;
        uint32_t& bits = g_dirty_ram_exec_pc_bitmap[w >> 5];
        if (!((bits >> (w & 31)) & 1)) {
            bits |= 1u << (w & 31);
            g_dirty_ram_exec_page_bitmap[w >> 15] |= 1u << ((pc >> 12) & 31);
        }
    }
}

__attribute__((always_inline)) inline void prologue(CPUState* cpu, uint32_t pc, uint8_t flags) {
    mark_only(pc, flags);
    // Entry guarantees the model is decided and no replay runs: a hit changes nothing.
    if (g_psx_icache_active > 0 && g_psx_icache_tv[psx_icache_index(pc)] != pc)
        icache_miss_cold(cpu, pc);
}

// One issue cycle into the batch, as psx_cyc_charge_inline (1) does once the run's entry found no
// native counter, catch-up, exact stepping or replay (nothing in a decoded op changes that).
__attribute__((always_inline)) inline void charge_one() {
    const uint32_t batch = g_psx_cyc_batch;
    if (batch != 0) {
        const uint32_t limit = g_psx_cyc_batch_limit;
        if (batch < limit && 1 < limit - batch) {
            __atomic_store_n(&g_psx_cyc_batch, batch + 1, __ATOMIC_RELAXED);
            return;
        }
    } else if (g_psx_cyc_bb_defer <= 0) {
        const uint32_t limit = psx_cyc_batch_limit_at(
            __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED), psx_next_service_cycle);
        if (1 < limit) {
            g_psx_cyc_batch_limit = limit;
            __atomic_store_n(&g_psx_cyc_batch, 1, __ATOMIC_RELAXED);
            return;
        }
    }
    charge_cold();
}

// The issue cycle with the latency clears decoded once.
__attribute__((always_inline)) inline void issue(CPUState* cpu, const Op& d) {
    uint8_t* credit = cpu->ld_credit;
    uint8_t* absorb = &credit[cpu->ld_absorb_reg];
    if (*absorb > 0)
        --*absorb;
    else
        charge_one();
    if (d.flags & kClears) {
        credit[d.clr[0]] = 0;
        credit[d.clr[1]] = 0;
        credit[d.clr[2]] = 0;
    }
    psx_ld_retire(cpu, PSX_LD_NO_CANCEL);
}

// The delay slot of the branch at pc, decoded as the op after it; `dest` is where the branch goes.
// `epoch` is s_epoch when the branch began: if a block was dropped since (device catch-up during
// the branch's own cycles), the slot may have changed and this block may be gone, so the slot is
// fetched and run as the executor does.
__attribute__((always_inline)) inline int run_slot(CPUState* cpu, const Op* slot, uint32_t pc,
                                                   uint32_t dest, uint32_t epoch) {
    if (__builtin_expect(s_epoch != epoch, 0)) {
        if (interp::delay_slot_from_ram(cpu, pc)) cpu->pc = dest;
        return 1;
    }
    interp::g_exception_raised = false;
    slot->fn(cpu, slot);
    ++g_dirty_ram_insns_run;
    if (interp::g_exception_raised) {
        // The slot's exception stands for the branch: EPC names the branch, CAUSE.BD is set.
        interp::g_exception_raised = false;
        cpu->cop0[MIPS_CP0_EPC] = pc;
        cpu->cop0[MIPS_CP0_CAUSE] |= kCauseBd;
        return 1;
    }
    cpu->pc = dest;
    return 1;
}

// The delay slot inside a pure run: it cannot fault, and nothing was dropped meanwhile.
__attribute__((always_inline)) inline int run_pure_slot(CPUState* cpu, const Op* slot,
                                                        uint32_t dest) {
    slot->pure(cpu, slot);
    ++g_dirty_ram_insns_run;
    cpu->pc = dest;
    return 1;
}

// ---- Handlers -------------------------------------------------------------------------------

// Everything the block path does not decode itself: the reference step, delay slot included.
int op_reference(CPUState* cpu, const Op* op) {
    const uint32_t pc = op->pc, word = op->word;
    const bool exec_bit = (op->flags & kExecBit) != 0;
    uint32_t next;
    const int result = interp::plain_step(cpu, pc, word, &next, exec_bit);
    if (result == 0 && next != pc + 4) {
        s_fallback_next = next;
        return 2;
    }
    return result;
}

template <bool kTimed>
__attribute__((always_inline)) inline void begin(CPUState* cpu, const Op& d) {
    if constexpr (kTimed) {
        prologue(cpu, d.pc, d.flags);
    } else {
        (void)cpu;
        mark_only(d.pc, d.flags);
    }
}

template <uint32_t kFn, bool kTimed = true> int op_special(CPUState* cpu, const Op* op) {
    const Op d = *op;
    begin<kTimed>(cpu, d);
    uint32_t* r = cpu->gpr;
    const uint32_t a = r[d.rs], b = r[d.rt];
    if constexpr (kTimed) issue(cpu, d);
    uint32_t v;
    if constexpr (kFn == MIPS_FN_SLL)
        v = b << d.sa;
    else if constexpr (kFn == MIPS_FN_SRL)
        v = b >> d.sa;
    else if constexpr (kFn == MIPS_FN_SRA)
        v = uint32_t(int32_t(b) >> d.sa);
    else if constexpr (kFn == MIPS_FN_SLLV)
        v = b << (a & 31);
    else if constexpr (kFn == MIPS_FN_SRLV)
        v = b >> (a & 31);
    else if constexpr (kFn == MIPS_FN_SRAV)
        v = uint32_t(int32_t(b) >> (a & 31));
    else if constexpr (kFn == MIPS_FN_ADDU)
        v = a + b;
    else if constexpr (kFn == MIPS_FN_SUBU)
        v = a - b;
    else if constexpr (kFn == MIPS_FN_AND)
        v = a & b;
    else if constexpr (kFn == MIPS_FN_OR)
        v = a | b;
    else if constexpr (kFn == MIPS_FN_XOR)
        v = a ^ b;
    else if constexpr (kFn == MIPS_FN_NOR)
        v = ~(a | b);
    else if constexpr (kFn == MIPS_FN_SLT)
        v = int32_t(a) < int32_t(b) ? 1 : 0;
    else if constexpr (kFn == MIPS_FN_SLTU)
        v = a < b ? 1 : 0;
    else if constexpr (kFn == MIPS_FN_ADD) {
        if (psx_gen_add_overflows(a, b)) return interp::overflow(cpu, d.pc);
        v = a + b;
    } else if constexpr (kFn == MIPS_FN_SUB) {
        if (psx_gen_sub_overflows(a, b)) return interp::overflow(cpu, d.pc);
        v = a - b;
    } else if constexpr (kFn == MIPS_FN_MFHI)
        v = psx_gen_mfhi(cpu);
    else if constexpr (kFn == MIPS_FN_MFLO)
        v = psx_gen_mflo(cpu);
    else {
        if constexpr (kFn == MIPS_FN_MTHI)
            cpu->hi = a;
        else if constexpr (kFn == MIPS_FN_MTLO)
            cpu->lo = a;
        else if constexpr (kFn == MIPS_FN_MULT)
            psx_gen_mult(cpu, a, b);
        else if constexpr (kFn == MIPS_FN_MULTU) {
            const uint64_t p = uint64_t(a) * b;
            cpu->hi = uint32_t(p >> 32);
            cpu->lo = uint32_t(p);
            psx_muldiv_set(cpu, psx_mult_latency_u(a));
        } else if constexpr (kFn == MIPS_FN_DIV)
            psx_gen_div(cpu, a, b);
        else if constexpr (kFn == MIPS_FN_DIVU)
            psx_gen_divu(cpu, a, b);
        else
            static_assert(kFn == MIPS_FN_SYNC, "every decoded SPECIAL function has a body");
        return 0;
    }
    r[d.rd] = v;
    r[0] = 0;
    return 0;
}

template <uint32_t kOp, bool kTimed = true> int op_immediate(CPUState* cpu, const Op* op) {
    const Op d = *op;
    begin<kTimed>(cpu, d);
    uint32_t* r = cpu->gpr;
    const uint32_t a = r[d.rs];
    const uint32_t imm = mips_imm(d.word);
    const uint32_t simm = uint32_t(mips_simm(d.word));
    if constexpr (kTimed) issue(cpu, d);
    uint32_t v;
    if constexpr (kOp == MIPS_OP_ADDI) {
        if (psx_gen_add_overflows(a, simm)) return interp::overflow(cpu, d.pc);
        v = a + simm;
    } else if constexpr (kOp == MIPS_OP_ADDIU)
        v = a + simm;
    else if constexpr (kOp == MIPS_OP_SLTI)
        v = int32_t(a) < int32_t(simm) ? 1 : 0;
    else if constexpr (kOp == MIPS_OP_SLTIU)
        v = a < simm ? 1 : 0;
    else if constexpr (kOp == MIPS_OP_ANDI)
        v = a & imm;
    else if constexpr (kOp == MIPS_OP_ORI)
        v = a | imm;
    else if constexpr (kOp == MIPS_OP_XORI)
        v = a ^ imm;
    else {
        static_assert(kOp == MIPS_OP_LUI, "every decoded immediate operation has a body");
        v = imm << 16;
    }
    r[d.rt] = v;
    r[0] = 0;
    return 0;
}

// Loads issue inside their timed helpers, as in the executor.
template <uint32_t kOp> int op_load(CPUState* cpu, const Op* op) {
    const Op d = *op;
    prologue(cpu, d.pc, d.flags);
    uint32_t* r = cpu->gpr;
    const uint32_t address = r[d.rs] + uint32_t(mips_simm(d.word));
    const uint32_t rt = d.rt, base_mask = 1u << d.rs;
    uint32_t v;
    if constexpr (kOp == MIPS_OP_LB) {
        v = uint32_t(mips_sext8(psx_cyc_load_byte(cpu, address, rt, base_mask)));
    } else if constexpr (kOp == MIPS_OP_LBU) {
        v = psx_cyc_load_byte(cpu, address, rt, base_mask) & 0xFF;
    } else if constexpr (kOp == MIPS_OP_LH || kOp == MIPS_OP_LHU) {
        if (address & 1) {
            psx_ld_issue(cpu, base_mask, PSX_LD_NO_CANCEL);
            return interp::address_error(cpu, d.pc, address, MIPS_EXC_ADEL);
        }
        v = psx_cyc_load_half(cpu, address, rt, base_mask) & 0xFFFF;
        if constexpr (kOp == MIPS_OP_LH) v = uint32_t(mips_sext16(v));
    } else if constexpr (kOp == MIPS_OP_LW) {
        if (address & 3) {
            psx_ld_issue(cpu, base_mask, PSX_LD_NO_CANCEL);
            return interp::address_error(cpu, d.pc, address, MIPS_EXC_ADEL);
        }
        v = psx_cyc_load_word(cpu, address, rt, base_mask);
    } else if constexpr (kOp == MIPS_OP_LWL) {
        const uint32_t m = psx_cyc_load_word(cpu, address & ~3u, rt, base_mask);
        v = psx_gen_lwl_merge(r[rt], m, address);
    } else {
        static_assert(kOp == MIPS_OP_LWR, "every decoded load has a body");
        const uint32_t m = psx_cyc_load_word(cpu, address & ~3u, rt, base_mask);
        v = psx_gen_lwr_merge(r[rt], m, address);
    }
    r[rt] = v;
    r[0] = 0;
    return 0;
}

template <uint32_t kOp> int op_store(CPUState* cpu, const Op* op) {
    const Op d = *op;
    prologue(cpu, d.pc, d.flags);
    issue(cpu, d);
    uint32_t* r = cpu->gpr;
    const uint32_t address = r[d.rs] + uint32_t(mips_simm(d.word));
    const uint32_t value = r[d.rt];
    if constexpr (kOp == MIPS_OP_SB) {
        g_debug_last_store_pc = d.pc;
        cpu->write_byte(address, value & 0xFF);
    } else if constexpr (kOp == MIPS_OP_SH) {
        if (address & 1) return interp::address_error(cpu, d.pc, address, MIPS_EXC_ADES);
        g_debug_last_store_pc = d.pc;
        cpu->write_half(address, value & 0xFFFF);
    } else if constexpr (kOp == MIPS_OP_SW) {
        if (address & 3) return interp::address_error(cpu, d.pc, address, MIPS_EXC_ADES);
        g_debug_last_store_pc = d.pc;
        cpu->write_word(address, value);
    } else {
        static_assert(kOp == MIPS_OP_SWL || kOp == MIPS_OP_SWR, "every decoded store has a body");
        g_debug_last_store_pc = d.pc;
        const uint32_t aligned = address & ~3u;
        const uint32_t mem = cpu->read_word(aligned);
        cpu->write_word(aligned, kOp == MIPS_OP_SWL ? interp::swl_merge(mem, value, address)
                                                    : interp::swr_merge(mem, value, address));
    }
    return 0;
}

// BEQ, BNE, BLEZ, BGTZ and the four REGIMM branches (by their rt, kOp = MIPS_OP_REGIMM).
template <uint32_t kOp, uint32_t kRegimm = 0, bool kTimed = true>
int op_branch(CPUState* cpu, const Op* op) {
    const uint32_t epoch = s_epoch;
    const Op d = *op;
    begin<kTimed>(cpu, d);
    uint32_t* r = cpu->gpr;
    const uint32_t a = r[d.rs], b = r[d.rt];
    if constexpr (kTimed) issue(cpu, d);
    bool taken;
    if constexpr (kOp == MIPS_OP_BEQ)
        taken = a == b;
    else if constexpr (kOp == MIPS_OP_BNE)
        taken = a != b;
    else if constexpr (kOp == MIPS_OP_BLEZ)
        taken = int32_t(a) <= 0;
    else if constexpr (kOp == MIPS_OP_BGTZ)
        taken = int32_t(a) > 0;
    else {
        static_assert(kOp == MIPS_OP_REGIMM, "every decoded branch has a condition");
        taken = (kRegimm & MIPS_RI_BGEZ) ? int32_t(a) >= 0 : int32_t(a) < 0;
        if constexpr ((kRegimm & MIPS_RI_BLTZAL) != 0) r[kRa] = d.pc + 8;
    }
    const uint32_t dest = taken ? mips_branch_target(d.pc, d.word) : d.pc + 8;
    if constexpr (!kTimed) return run_pure_slot(cpu, op + 1, dest);
    return run_slot(cpu, op + 1, d.pc, dest, epoch);
}

template <bool kTimed = true> int op_j(CPUState* cpu, const Op* op) {
    const uint32_t epoch = s_epoch;
    const Op d = *op;
    begin<kTimed>(cpu, d);
    if constexpr (!kTimed) return run_pure_slot(cpu, op + 1, mips_jump_target(d.pc, d.word));
    issue(cpu, d);
    return run_slot(cpu, op + 1, d.pc, mips_jump_target(d.pc, d.word), epoch);
}

int op_jr(CPUState* cpu, const Op* op) {
    const uint32_t epoch = s_epoch;
    const Op d = *op;
    prologue(cpu, d.pc, d.flags);
    const uint32_t a = cpu->gpr[d.rs];
    issue(cpu, d);
    if (a & 3) return interp::address_error(cpu, d.pc, a, MIPS_EXC_ADEL);
    return run_slot(cpu, op + 1, d.pc, a, epoch);
}

// ---- Decoding -------------------------------------------------------------------------------

struct Decoded {
    OpFn fn;
    OpFn pure;   // null unless the instruction can run inside a pure run
    bool branch; // a control transfer whose delay slot is decoded as the next op
};

Decoded decode_special(uint32_t word) {
    switch (mips_funct(word)) {
#define PURE_SPECIAL(f)                                                                            \
    case MIPS_FN_##f:                                                                              \
        return {op_special<MIPS_FN_##f>, op_special<MIPS_FN_##f, false>, false};
#define TIMED_SPECIAL(f)                                                                           \
    case MIPS_FN_##f:                                                                              \
        return {op_special<MIPS_FN_##f>, nullptr, false};
        PURE_SPECIAL(SLL)
        PURE_SPECIAL(SRL)
        PURE_SPECIAL(SRA)
        PURE_SPECIAL(SLLV)
        PURE_SPECIAL(SRLV)
        PURE_SPECIAL(SRAV)
        PURE_SPECIAL(SYNC)
        PURE_SPECIAL(MTHI)
        PURE_SPECIAL(MTLO)
        PURE_SPECIAL(ADDU)
        PURE_SPECIAL(SUBU)
        PURE_SPECIAL(AND)
        PURE_SPECIAL(OR)
        PURE_SPECIAL(XOR)
        PURE_SPECIAL(NOR)
        PURE_SPECIAL(SLT)
        PURE_SPECIAL(SLTU)
        // Overflow faults; the multiply/divide unit reads the clock.
        TIMED_SPECIAL(MFHI)
        TIMED_SPECIAL(MFLO)
        TIMED_SPECIAL(MULT)
        TIMED_SPECIAL(MULTU)
        TIMED_SPECIAL(DIV)
        TIMED_SPECIAL(DIVU)
        TIMED_SPECIAL(ADD)
        TIMED_SPECIAL(SUB)
#undef PURE_SPECIAL
#undef TIMED_SPECIAL
    case MIPS_FN_JR:
        return {op_jr, nullptr, true};
    default:
        return {op_reference, nullptr, false}; // JALR, SYSCALL, BREAK, unsupported
    }
}

Decoded decode(uint32_t word) {
    switch (mips_op(word)) {
    case MIPS_OP_SPECIAL:
        return decode_special(word);
    case MIPS_OP_REGIMM:
        switch (mips_rt(word)) {
#define REGIMM(k)                                                                                  \
    case MIPS_RI_##k:                                                                              \
        return {op_branch<MIPS_OP_REGIMM, MIPS_RI_##k>,                                            \
                op_branch<MIPS_OP_REGIMM, MIPS_RI_##k, false>, true};
            REGIMM(BLTZ)
            REGIMM(BGEZ)
            REGIMM(BLTZAL)
            REGIMM(BGEZAL)
#undef REGIMM
        default:
            return {op_reference, nullptr, false};
        }
#define PURE(o, handler, is_branch)                                                                \
    case MIPS_OP_##o:                                                                              \
        return {handler<MIPS_OP_##o>, handler<MIPS_OP_##o, 0, false>, is_branch};
#define PURE_IMM(o)                                                                                \
    case MIPS_OP_##o:                                                                              \
        return {op_immediate<MIPS_OP_##o>, op_immediate<MIPS_OP_##o, false>, false};
#define TIMED(o, handler)                                                                          \
    case MIPS_OP_##o:                                                                              \
        return {handler<MIPS_OP_##o>, nullptr, false};
        PURE(BEQ, op_branch, true)
        PURE(BNE, op_branch, true)
        PURE(BLEZ, op_branch, true)
        PURE(BGTZ, op_branch, true)
        TIMED(ADDI, op_immediate) // overflow faults
        PURE_IMM(ADDIU)
        PURE_IMM(SLTI)
        PURE_IMM(SLTIU)
        PURE_IMM(ANDI)
        PURE_IMM(ORI)
        PURE_IMM(XORI)
        PURE_IMM(LUI)
        TIMED(LB, op_load)
        TIMED(LH, op_load)
        TIMED(LWL, op_load)
        TIMED(LW, op_load)
        TIMED(LBU, op_load)
        TIMED(LHU, op_load)
        TIMED(LWR, op_load)
        TIMED(SB, op_store)
        TIMED(SH, op_store)
        TIMED(SWL, op_store)
        TIMED(SW, op_store)
        TIMED(SWR, op_store)
#undef PURE
#undef PURE_IMM
#undef TIMED
    case MIPS_OP_J:
        return {op_j<>, op_j<false>, true};
    default:
        return {op_reference, nullptr,
                false}; // JAL, coprocessors, GTE loads and stores, unsupported
    }
}

// The registers whose load latency the instruction ends, as the executor's role tables say.
void decode_clears(Op& o) {
    const uint32_t op = mips_op(o.word);
    uint32_t roles;
    if (op == MIPS_OP_SPECIAL)
        roles = interp::kRolesSpecial[mips_funct(o.word)];
    else if (op == MIPS_OP_REGIMM)
        roles = (o.rt & 0x1E) == MIPS_RI_BLTZAL ? 9 : 1;
    else
        roles = interp::kRolesPrimary[op];
    uint8_t regs[4];
    uint32_t n = 0;
    // r0's credit holds overtaken loads and is never cleared.
    if ((roles & 1) && o.rs) regs[n++] = o.rs;
    if ((roles & 2) && o.rt) regs[n++] = o.rt;
    if ((roles & 4) && o.rd) regs[n++] = o.rd;
    if (roles & 8) regs[n++] = kRa;
    if (n == 0) return;
    o.flags |= kClears;
    for (uint32_t k = 0; k < n; ++k)
        o.own_clears |= 1u << regs[k];
    for (uint32_t k = 0; k < 3; ++k)
        o.clr[k] = regs[k < n ? k : 0]; // a repeated clear changes nothing
}

Op make_op(uint32_t pc, uint32_t word, OpFn fn, OpFn pure, bool exec_bit) {
    Op o{};
    o.fn = fn;
    o.pure = pure;
    o.pc = pc;
    o.word = word;
    o.rs = uint8_t(mips_rs(word));
    o.rt = uint8_t(mips_rt(word));
    o.rd = uint8_t(mips_rd(word));
    o.sa = uint8_t(mips_sa(word));
    o.flags = exec_bit ? kExecBit : 0;
    if (fn != op_reference) decode_clears(o);
    return o;
}

// Pure runs, from the end: each pure op learns how many pure instructions follow it (itself
// included), their issue cycles and the union of the latencies they end.
void plan_runs(std::vector<Op>& ops, uint32_t top) {
    uint32_t len = 0, issues = 0, clears = 0;
    for (uint32_t i = top; i-- > 0;) {
        Op& o = ops[i];
        if (!o.pure) {
            len = issues = clears = 0;
            continue;
        }
        ++len;
        issues += 1;
        clears |= o.own_clears;
        if (i + 1 == top && i + 1 < ops.size()) { // a branch: its slot runs with it
            issues += 1;
            clears |= ops[i + 1].own_clears;
        }
        o.run_len = uint16_t(len);
        o.run_issues = uint16_t(issues);
        o.run_clears = clears;
    }
}

uint32_t ram_word(uint32_t pc) {
    uint32_t w;
    std::memcpy(&w, ram + (pc & kRamOffsetMask & ~3u), 4);
    return w;
}

void set_cover(const Block* b, bool on) {
    for (uint32_t off = b->ram_offset; off < b->ram_offset + b->bytes; off += 4) {
        const uint32_t w = off >> 2;
        if (on)
            g_interp_block_words[w >> 5] |= 1u << (w & 31);
        else
            g_interp_block_words[w >> 5] &= ~(1u << (w & 31));
    }
}

Block* build(uint32_t pc) {
    const uint32_t page = (pc & kPhysMask) >> 12;
    const bool exec_bit = interp::has_exec_bit(pc);
    std::vector<Op> ops;
    uint32_t top = 0;
    for (uint32_t a = pc; top < kMaxOps && ((a & kPhysMask) >> 12) == page; a += 4) {
        const uint32_t word = ram_word(a);
        const Decoded dec = decode(word);
        // An instruction left to the reference step runs as a block of its own: it may call
        // out (calls, system calls, coprocessors), after which the run ends.
        if (dec.fn == op_reference && top > 0) break;
        ++top;
        if (dec.branch) {
            const uint32_t slot = a + 4;
            const uint32_t slot_word = ram_word(slot);
            // A slot in the next page, or a control transfer in the slot, stays with the
            // reference step.
            if (((slot & kPhysMask) >> 12) != page || mips_is_control_transfer(slot_word)) {
                if (top > 1) {
                    --top;
                    break;
                }
                ops.push_back(make_op(a, word, op_reference, nullptr, exec_bit));
            } else {
                const Decoded slot_dec = decode(slot_word);
                // A branch is pure only with a pure delay slot.
                ops.push_back(
                    make_op(a, word, dec.fn, slot_dec.pure ? dec.pure : nullptr, exec_bit));
                ops.push_back(make_op(slot, slot_word, slot_dec.fn, slot_dec.pure, exec_bit));
            }
            break;
        }
        ops.push_back(make_op(a, word, dec.fn, dec.pure, exec_bit));
        if (dec.fn == op_reference) break;
    }
    plan_runs(ops, top);
    const size_t size = sizeof(Block) + (ops.size() - 1) * sizeof(Op);
    Block* b = static_cast<Block*>(std::malloc(size));
    if (!b) return nullptr;
    b->pc = pc;
    b->ram_offset = pc & kRamOffsetMask;
    b->n_ops = uint32_t(ops.size());
    b->top_ops = top;
    b->bytes = 4 * b->n_ops;
    std::memcpy(b->ops, ops.data(), ops.size() * sizeof(Op));
    set_cover(b, true);
    s_page_blocks[b->ram_offset >> 12].push_back(b);
    ++g_interp_blocks_built;
    return b;
}

void drop(Block* b) {
    Block*& slot = s_table[b->ram_offset >> 2];
    if (slot == b) slot = nullptr;
    std::free(b);
    ++g_interp_blocks_dropped;
    ++s_epoch;
}

// Drops one block, whatever else covers its words.
void forget(Block* b) {
    std::vector<Block*>& list = s_page_blocks[b->ram_offset >> 12];
    for (size_t k = 0; k < list.size(); ++k) {
        if (list[k] != b) continue;
        list[k] = list.back();
        list.pop_back();
        break;
    }
    set_cover(b, false);
    for (const Block* other : list)
        set_cover(other, true);
    drop(b);
}

bool table_ready() {
    if (!s_table) s_table = static_cast<Block**>(std::calloc(kSlots, sizeof(Block*)));
    return s_table != nullptr;
}

// A pure run starting at op is timed at once when that is exactly what its instructions one by
// one would do. With no load in flight each issue retires nothing and spends the credit of the
// absorbing register while there is one (until an instruction of the run ends that latency),
// else charges a cycle; so the run's charges, the credit left and the latencies it ends follow
// from the state at its start. The words must all hit in the instruction cache and the charges
// fit in the open batch (none of them would fold the clock). Then the timing is applied and true
// is returned.
bool start_pure_run(CPUState* cpu, const Op* op) {
    if (cpu->ld_pending_reg != PSX_LD_NO_REG) return false;
    const uint32_t k = op->run_issues; // one op and one word per issue, a delay slot included
    if (g_psx_icache_active > 0) {
        for (uint32_t j = 0; j < k; ++j) {
            const uint32_t pc = op->pc + 4 * j;
            if (g_psx_icache_tv[psx_icache_index(pc)] != pc) return false;
        }
    }
    uint8_t* credit = cpu->ld_credit;
    const uint32_t absorb = cpu->ld_absorb_reg;
    const uint32_t c = credit[absorb];
    uint32_t absorbed = 0;
    if (c != 0) {
        // Issues up to and including the one whose instruction ends the absorbing latency may
        // spend it (the issue comes before the clears).
        uint32_t eligible = k;
        if ((op->run_clears >> absorb) & 1) {
            for (uint32_t j = 0; j < k; ++j) {
                if ((op[j].own_clears >> absorb) & 1) {
                    eligible = j + 1;
                    break;
                }
            }
        }
        absorbed = c < eligible ? c : eligible;
    }
    const uint32_t charges = k - absorbed;
    const uint32_t batch = g_psx_cyc_batch;
    if (charges != 0) {
        if (batch != 0) {
            const uint32_t limit = g_psx_cyc_batch_limit;
            if (!(batch < limit && charges < limit - batch)) return false;
        } else {
            if (g_psx_cyc_bb_defer > 0) return false;
            const uint32_t limit = psx_cyc_batch_limit_at(
                __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED), psx_next_service_cycle);
            if (!(charges < limit)) return false;
            g_psx_cyc_batch_limit = limit;
        }
        __atomic_store_n(&g_psx_cyc_batch, batch + charges, __ATOMIC_RELAXED);
    }
    credit[absorb] = uint8_t(c - absorbed);
    for (uint32_t m = op->run_clears; m; m &= m - 1)
        credit[__builtin_ctz(m)] = 0;
    credit[PSX_LD_NO_REG] = cpu->ld_pending_credit;
    cpu->ld_last_reg = PSX_LD_NO_REG;
    ++g_interp_block_timed_runs;
    return true;
}

// The hooks that watch every instruction or replace its effect; while one is on, the reference
// executor runs.
// The watches that see the bus (read watch, parity trace) see the block path's accesses too: they
// go through the same helpers. The clock conditions are those charge_one assumes.
bool hooks_on() {
    return g_pgxp_active | g_ws_interp_hooks | g_ls_mode | g_ls_replay_active |
           (g_psx_icache_active < 0) | (g_callret_lo < g_callret_hi) |
           (g_psx_cyc_local_acc != nullptr) | psx_in_device_service | g_event_step_conservative;
}

} // namespace

extern "C" int interp_blocks_enabled(void) {
    if (s_enabled < 0) s_enabled = psx_env_on_unless_zero("PSX_INTERP_BLOCKS");
    return s_enabled;
}

extern "C" void interp_blocks_set_enabled(int on) {
    s_enabled = on ? 1 : 0;
    interp_blocks_flush();
}

extern "C" void interp_blocks_flush(void) {
    for (auto& list : s_page_blocks) {
        for (Block* b : list)
            drop(b);
        list.clear();
    }
    std::memset(g_interp_block_words, 0, sizeof g_interp_block_words);
}

extern "C" void interp_blocks_invalidate_range(uint32_t ram_offset, uint32_t length) {
    if (ram_offset > kRamOffsetMask || length == 0) return;
    const uint64_t end = uint64_t(ram_offset) + length;
    const uint32_t first = ram_offset >> 12;
    const uint32_t last =
        uint32_t((end > uint64_t(PSX_RAM_SIZE) ? uint64_t(PSX_RAM_SIZE) : end) - 1) >> 12;
    for (uint32_t p = first; p <= last; ++p) {
        std::vector<Block*>& list = s_page_blocks[p];
        bool dropped = false;
        for (size_t k = 0; k < list.size();) {
            Block* b = list[k];
            if (b->ram_offset < end && ram_offset < b->ram_offset + b->bytes) {
                set_cover(b, false);
                drop(b);
                list[k] = list.back();
                list.pop_back();
                dropped = true;
            } else {
                ++k;
            }
        }
        // Blocks may share words: the survivors cover theirs again.
        if (dropped)
            for (const Block* b : list)
                set_cover(b, true);
    }
}

extern "C" int interp_blocks_run(CPUState* cpu, uint32_t pc, uint32_t stop, uint32_t limit,
                                 uint32_t* ran, uint32_t* next) {
    if ((pc & 3) || (pc & kPhysMask) >= kRamWindow || hooks_on() || !table_ready()) return -1;
    Block* b = s_table[(pc & kRamOffsetMask) >> 2];
    if (!b || b->pc != pc) {
        if (b) forget(b); // another alias of the same RAM word: one block per slot
        b = build(pc);
        if (!b) return -1;
        s_table[b->ram_offset >> 2] = b;
    }
    // The reference stops after any step that reaches `stop` or the limit; such a run is
    // rare (the return address inside the block, the guard's last instructions) and stays
    // with it.
    if (b->top_ops > limit || (stop != 0 && stop - pc - 4 < 4 * b->top_ops)) return -1;
    ++g_interp_block_runs;
    const uint32_t epoch = s_epoch;
    const uint32_t top = b->top_ops;
    uint32_t i = 0; // instructions done
    for (;;) {
        const Op* op = &b->ops[i];
        if (op->run_len >= 2 && start_pure_run(cpu, op)) {
            // Nothing in a pure run can fault, reach memory, read the clock or drop a block.
            const uint32_t end = i + op->run_len;
            for (; i + 1 < end; ++i)
                b->ops[i].pure(cpu, &b->ops[i]);
            const Op* final_op = &b->ops[i];
            if (i + 1 < top) {
                final_op->pure(cpu, final_op);
                ++i;
                continue;
            }
            g_dirty_ram_insns_run += i;
            const int result = final_op->pure(cpu, final_op);
            ++g_dirty_ram_insns_run;
            *ran = i + 1;
            if (result) return PSX_STRAIGHT_TRANSFER;
            *next = final_op->pc + 4;
            return PSX_STRAIGHT_SEQUENTIAL;
        }
        if (i + 1 == top) break;
        // Every op before the last is a plain instruction: it neither sets g_unsupported_seen
        // nor runs guest code elsewhere, so the instruction counter is brought up to date before
        // the last op only.
        const int result = op->fn(cpu, op);
        ++i;
        if (result) { // a guest exception
            g_dirty_ram_insns_run += i;
            *ran = i;
            return PSX_STRAIGHT_TRANSFER;
        }
        // A dropped block (possibly this one) ends the run here; the caller goes on at the
        // next instruction, decoded afresh.
        if (s_epoch != epoch) {
            g_dirty_ram_insns_run += i;
            *ran = i;
            *next = pc + 4 * i;
            return PSX_STRAIGHT_SEQUENTIAL;
        }
    }
    const Op* op = &b->ops[i];
    g_dirty_ram_insns_run += i;
    const uint32_t last_pc = op->pc;
    const int result = op->fn(cpu, op);
    if (g_unsupported_seen) {
        *ran = i;
        return PSX_STRAIGHT_UNSUPPORTED;
    }
    ++g_dirty_ram_insns_run;
    *ran = i + 1;
    if (result == 1) return PSX_STRAIGHT_TRANSFER;
    *next = result == 2 ? s_fallback_next : last_pc + 4;
    return PSX_STRAIGHT_SEQUENTIAL;
}
