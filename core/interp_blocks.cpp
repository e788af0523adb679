#include "core/interp_blocks.h"

#include "core/dirty_ram_interp.h"
#include "core/dma.h"
#include "core/exception_entry.h"
#include "core/generated_contract.h"
#include "core/icache.h"
#include "core/interp_exec.h"
#include "core/interp_exec_internal.h"
#include "core/interp_layers.h"
#include "core/load_delay.h"
#include "core/load_timing.h"
#include "core/lockstep.h"
#include "core/memory.h"
#include "core/mips_insn_list.h"
#include "core/mips_isa.h"
#include "core/ram_store.h"
#include "core/timing_switches.h"
#include "core/unit_latency.h"
#include "gpu/gte/pgxp.h"
#include "gpu/widescreen_cull.h"
#include "overlay/data_shard.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_native.h"
#include "debug/trace_hooks.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {

uint32_t g_interp_block_words[0x200000 / 4 / 32];
uint64_t g_interp_blocks_built = 0;
uint64_t g_interp_blocks_dropped = 0;
uint64_t g_interp_block_runs = 0;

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
// The handler of an op the run loop does not execute itself. 0: sequential at pc + 4; 1: control
// transfer or guest exception, `pc` holds the next address; 2: sequential at s_fallback_next (a
// call came back), the block ends.
using OpFn = int (*)(CPUState* cpu, const Op* op);

enum OpFlags : uint8_t {
    kClears = 1, // clr names registers whose load latency the instruction ends
    kWhole = 2,  // the first op of a timed run through every op of its block
    kSlot = 4,   // the delay slot of the block's branch
};

// The kinds the run loop executes itself, one per instruction but NOP (an instruction that only
// takes its timing steps): the list's arithmetic and branches, then those the loop writes out.
// The order is the one the range tests below use: arithmetic writing rd, then rt (through LUI),
// the loads, the stores, the branches and jumps (through JR). X(field, name, format, ...).
// clang-format off
#define BLOCK_KINDS(X)                                                                             \
    MIPS_INSNS_ALU(X)                                                                              \
    X(FN, MULT, MD)                                                                                \
    X(FN, MULTU, MD)                                                                               \
    X(FN, DIV, MD)                                                                                 \
    X(FN, DIVU, MD)                                                                                \
    X(FN, MFHI, HL)                                                                                \
    X(FN, MFLO, HL)                                                                                \
    X(FN, MTHI, HL)                                                                                \
    X(FN, MTLO, HL)                                                                                \
    X(NONE, NOP, R)                                                                                \
    X(OP, LB, M)                                                                                   \
    X(OP, LBU, M)                                                                                  \
    X(OP, LH, M)                                                                                   \
    X(OP, LHU, M)                                                                                  \
    X(OP, LW, M)                                                                                   \
    X(OP, SB, M)                                                                                   \
    X(OP, SH, M)                                                                                   \
    X(OP, SW, M)                                                                                   \
    MIPS_INSNS_BRANCH(X)                                                                           \
    X(OP, J, J)                                                                                    \
    X(FN, JR, JR)

// What the run loop does for an op: most instructions are executed by the loop itself; kCall
// hands the op to its handler (the reference step, calls, instructions that may overflow).
enum Kind : uint8_t {
    kCall,
#define KIND_ENUM(field_, name_, ...) k##name_,
    BLOCK_KINDS(KIND_ENUM)
#undef KIND_ENUM
    kKinds,
    kRunEnd = kKinds, // after a timed run's last op
    kSlotEnd,         // after a timed run's last op, the delay slot of the block's branch
};
// clang-format on
static_assert(kSLL == 1 && kLUI + 1 == kMULT && kSW + 1 == kBEQ, "the kinds' ranges hold");

// One decoded instruction. Handlers copy what they need before anything that may run device
// catch-up or nested guest code: either can drop the block this op lives in (a dropped block's
// memory stays until no run is inside any block).
struct Op {
    OpFn fn;
    uint32_t* mark; // the execution-map word of the pc (a word with every bit set when it has none)
    uint32_t mark_bit;
    uint32_t pc;
    uint32_t word;
    uint32_t imm; // the operand the kind uses: sign- or zero-extended immediate, jump target
    uint16_t ic;  // instruction-cache tag index of the pc
    uint8_t kind;
    uint8_t rs, rt, rd, sa;
    uint8_t clr[3];
    uint8_t flags;
    uint32_t clr_mask; // the registers in clr, as bits
    // In a timed run (see Snap): the index of the op's snapshot in its block, and at the run's
    // first op the number of ops in the run (0 elsewhere).
    uint16_t snap;
    uint16_t run_len;
    // In a timed run: what its replay does after the op, the next op's kind, kRunEnd or kSlotEnd;
    // and its replay label, set when the run is timed (every replay starts from a timed run).
    uint8_t r_next;
    const void* r_label;
};

// The load-delay record: every credit and the four bytes after them, one span of the CPU state.
constexpr size_t kRecordBytes = 37;
static_assert(offsetof(CPUState, ld_pending_credit) - offsetof(CPUState, ld_credit) ==
                  kRecordBytes - 1,
              "the load-delay record is one span");

// A timed run is a stretch of a block's ops whose timing steps read nothing but the load-delay
// record and the clock: every op the loop executes itself but divides. From the record at its
// first op, their steps are worked out once (the record before each op and the cycles charged
// so far, one snapshot per op and one after the last); while the record at entry matches, the
// run's ops execute without their steps, and whatever leaves the run early takes the snapshot of
// the op it is at. A byte load or a multiply/divide read folds the clock where the steps would;
// a read's stall is known only then: the snapshots take it to use up the credit it would absorb,
// and a stall that does not leaves the run there.
enum : uint8_t { kValid = 1, kSteady = 2, kExitSteady = 4, kExitLoop = 8 };
struct Snap {
    uint8_t record[kRecordBytes];
    uint8_t clean;        // nothing pending and the sink current: a retire changes nothing
    uint8_t valid;        // at a run's first op: kValid, and kSteady when the run ends with the
                          // record it starts from; after its last, kExitSteady when it does,
                          // and kExitLoop when it does and its ops are its block's every op
    uint8_t stall_credit; // at a multiply/divide read: the credit its stall would absorb from
    uint32_t cycles;      // issue and access cycles (stalls not included)
    uint32_t hot;         // the registers whose credit is not 0
};

struct Block;
// Where a block's branch went last: the block found there by the chain's quiet step, while no
// block has been dropped since.
struct Link {
    const Block* to;
    uint32_t pc;    // the branch's destination (1: none yet)
    uint32_t epoch; // s_epoch when found
    // s_timings when the record the branching run leaves was found to be the one `to`'s first
    // run was timed from (0: not yet): while no run is timed again, it still is, and so are the
    // first run's last snapshot and its cycles.
    uint64_t timed;
    const Snap* exit;
    uint32_t cycles;
    // The return address the destination was last found clear of (`to`'s words hold none), and
    // the overlay entries' generation when it was last found no native entry.
    uint32_t stop;
    uint32_t entries_gen;
    // The replay stretch (see s_stretches) in which every test above last passed (0: none).
    uint64_t stretch;
};

struct Block {
    // The execution-map words of the block's instructions and the bits in them (the same as its
    // ops name; a word with every bit set and no bits when it has none, a clear word when they
    // span more than two words): when every bit is set at entry, the ops need not look.
    uint32_t* mark_word[2];
    uint32_t mark_mask[2];
    uint32_t pc;
    uint32_t ram_offset; // first covered byte
    uint32_t bytes;      // the instructions' bytes, delay slot included
    // Covered bytes: the instructions', and the word after a last op that loads a register (the
    // word decided whether the load's delay is visible).
    uint32_t cover;
    uint32_t top_ops;    // instructions counted as steps (delay slots are not)
    uint32_t n_ops;
    // The cache's generation when a whole run found every op's tag present (0: none yet): while
    // it stays, the ops need not look.
    mutable uint32_t tags_gen;
    // The page's word and bit in the execution map's page bitmap (a block lies in one page).
    uint32_t* page_word;
    uint32_t page_bit;
    Snap* snaps;           // the timed runs' snapshots, after the ops in the same allocation
    mutable Link links[2]; // the branch taken, and not taken (to the words after the block)
    Op ops[1];
};

int s_enabled = -1;
// The speed layers above the decoded ops, each with its own switch so that a fault can be pinned
// on one by turning it off (-1: not read yet): timed-run replay, and the chain with its links.
int s_replay = -1;
int s_chain = -1;
uint32_t s_epoch = 0;   // changes whenever a block is dropped
uint64_t s_timings = 1; // changes whenever a run's snapshots are worked out again
// Numbers replay stretches: replays stepping from block to block with nothing run between them
// but replayed ops, which leave every test of a link but its destination and the clock's as it
// was. A store that takes code coherence's full note ends a stretch: the note may reach anything.
uint64_t s_stretches = 0;
uint32_t s_fallback_next = 0;
uint32_t s_run_depth = 0;                  // runs inside a block (calls nest them)
Block** s_table = nullptr;                 // by RAM word of the entry pc
std::vector<Block*> s_page_blocks[kPages]; // every block, by the page it lies in
std::vector<Block*> s_graveyard;           // dropped while a run was inside a block
// The execution-map word of a pc that has no bit there: every bit set, never written.
uint32_t s_no_mark = 0xFFFFFFFFu;
// A word that never has the bits asked for: the ops of a block spanning many words look each.
uint32_t s_never_marked = 0;

// ---- Per-instruction steps of the handlers the run loop calls ------------------------------

__attribute__((cold, noinline)) void icache_miss_cold(CPUState* cpu, uint32_t pc) {
    psx_icache_fetch_miss(cpu, pc);
}
__attribute__((cold, noinline)) void charge_cold() {
    psx_cyc_charge(1);
}
// Inline: a store into a page of code clears its bits on every pass of a loop that keeps its data
// beside its code, and every op of the next pass then sets its own again.
__attribute__((always_inline)) inline void mark_op(const Op* op) {
    *op->mark |= op->mark_bit;
    g_dirty_ram_exec_page_bitmap[(op->pc & kRamOffsetMask) >> 17] |= 1u << ((op->pc >> 12) & 31);
}

__attribute__((always_inline)) inline void prologue(CPUState* cpu, const Op& d) {
    // A store beside code clears the page's bits, and every instruction of the page then sets
    // its own again.
    if (!(*d.mark & d.mark_bit)) mark_op(&d);
    // Entry guarantees the model is decided and no replay runs: a hit changes nothing.
    if (g_psx_icache_active > 0 && g_psx_icache_tv[d.ic] != d.pc) icache_miss_cold(cpu, d.pc);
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

// ---- Handlers the run loop calls ------------------------------------------------------------

// Everything the block path does not decode itself: the reference step, delay slot included.
int op_reference(CPUState* cpu, const Op* op) {
    const uint32_t pc = op->pc, word = op->word;
    const bool exec_bit = op->mark != &s_no_mark;
    uint32_t next;
    const int result = interp::plain_step(cpu, pc, word, &next, exec_bit);
    if (result == 0 && next != pc + 4) {
        s_fallback_next = next;
        return 2;
    }
    return result;
}

// The instructions that raise an overflow exception, with the timing steps of every op.
template <uint32_t kFn> int op_overflowing(CPUState* cpu, const Op* op) {
    const Op d = *op;
    prologue(cpu, d);
    uint32_t* r = cpu->gpr;
    const uint32_t a = r[d.rs];
    const uint32_t b = kFn == MIPS_OP_ADDI ? uint32_t(mips_simm(d.word)) : r[d.rt];
    issue(cpu, d);
    uint32_t v;
    if constexpr (kFn == MIPS_FN_SUB) {
        if (psx_gen_sub_overflows(a, b)) return interp::overflow(cpu, d.pc);
        v = a - b;
    } else {
        if (psx_gen_add_overflows(a, b)) return interp::overflow(cpu, d.pc);
        v = a + b;
    }
    r[kFn == MIPS_OP_ADDI ? d.rt : d.rd] = v;
    r[0] = 0;
    return 0;
}

// LWL and LWR: loads that issue inside their timed helpers, as in the executor.
template <uint32_t kOp> int op_load_merge(CPUState* cpu, const Op* op) {
    const Op d = *op;
    prologue(cpu, d);
    uint32_t* r = cpu->gpr;
    const uint32_t address = r[d.rs] + uint32_t(mips_simm(d.word));
    const uint32_t rt = d.rt;
    const uint32_t m = psx_cyc_load_word(cpu, address & ~3u, rt, 1u << d.rs);
    r[rt] = kOp == MIPS_OP_LWL ? psx_gen_lwl_merge(r[rt], m, address)
                               : psx_gen_lwr_merge(r[rt], m, address);
    r[0] = 0;
    return 0;
}

template <uint32_t kOp> int op_store_merge(CPUState* cpu, const Op* op) {
    const Op d = *op;
    prologue(cpu, d);
    issue(cpu, d);
    uint32_t* r = cpu->gpr;
    const uint32_t address = r[d.rs] + uint32_t(mips_simm(d.word));
    const uint32_t value = r[d.rt];
    g_debug_last_store_pc = d.pc;
    const uint32_t aligned = address & ~3u;
    const uint32_t mem = cpu->read_word(aligned);
    cpu->write_word(aligned, kOp == MIPS_OP_SWL ? interp::swl_merge(mem, value, address)
                                                : interp::swr_merge(mem, value, address));
    return 0;
}

// ---- Decoding -------------------------------------------------------------------------------

struct Decoded {
    OpFn fn; // the handler of a kCall op
    uint8_t kind;
    bool branch; // a control transfer whose delay slot is decoded as the next op
};

constexpr bool is_branch_kind(uint8_t kind) {
    return kind >= kBEQ && kind <= kJR;
}

// A decoder's cases for the kinds and overflowing instructions of one field.
#define DECODE_KIND(field_, name_, ...) DECODE_KIND_##field_(name_)
#define DECODE_KIND_CASE(field_, name_)                                                            \
    case MIPS_##field_##_##name_:                                                                  \
        return {nullptr, k##name_, is_branch_kind(k##name_)};
#define DECODE_TRAP(field_, name_, ...) DECODE_TRAP_##field_(name_)
#define DECODE_TRAP_CASE(field_, name_)                                                            \
    case MIPS_##field_##_##name_:                                                                  \
        return {op_overflowing<MIPS_##field_##_##name_>, kCall, false};
#define DECODE_KIND_NONE(name_)
#define DECODE_KIND_OP(name_)
#define DECODE_KIND_RI(name_)
#define DECODE_TRAP_OP(name_)
#define DECODE_KIND_FN(name_) DECODE_KIND_CASE(FN, name_)
#define DECODE_TRAP_FN(name_) DECODE_TRAP_CASE(FN, name_)

Decoded decode_special(uint32_t word) {
    switch (mips_funct(word)) {
        BLOCK_KINDS(DECODE_KIND)
        MIPS_INSNS_ALU_TRAP(DECODE_TRAP)
    case MIPS_FN_SYNC:
        return {nullptr, kNOP, false};
    default:
        return {op_reference, kCall, false}; // JALR, SYSCALL, BREAK, unsupported
    }
}

#undef DECODE_KIND_FN
#undef DECODE_TRAP_FN
#undef DECODE_KIND_RI
#define DECODE_KIND_FN(name_)
#define DECODE_TRAP_FN(name_)
#define DECODE_KIND_RI(name_) DECODE_KIND_CASE(RI, name_)

Decoded decode_regimm(uint32_t word) {
    switch (mips_rt(word)) {
        BLOCK_KINDS(DECODE_KIND)
    default:
        return {op_reference, kCall, false}; // the linking branches, unsupported
    }
}

#undef DECODE_KIND_RI
#undef DECODE_KIND_OP
#undef DECODE_TRAP_OP
#define DECODE_KIND_RI(name_)
#define DECODE_KIND_OP(name_) DECODE_KIND_CASE(OP, name_)
#define DECODE_TRAP_OP(name_) DECODE_TRAP_CASE(OP, name_)

Decoded decode(uint32_t word) {
    switch (mips_op(word)) {
    case MIPS_OP_SPECIAL:
        return decode_special(word);
    case MIPS_OP_REGIMM:
        return decode_regimm(word);
        BLOCK_KINDS(DECODE_KIND)
        MIPS_INSNS_ALU_TRAP(DECODE_TRAP)
    case MIPS_OP_LWL:
        return {op_load_merge<MIPS_OP_LWL>, kCall, false};
    case MIPS_OP_LWR:
        return {op_load_merge<MIPS_OP_LWR>, kCall, false};
    case MIPS_OP_SWL:
        return {op_store_merge<MIPS_OP_SWL>, kCall, false};
    case MIPS_OP_SWR:
        return {op_store_merge<MIPS_OP_SWR>, kCall, false};
    default:
        return {op_reference, kCall, false}; // JAL, coprocessors, GTE loads and stores, unsupported
    }
}

#undef DECODE_KIND
#undef DECODE_KIND_CASE
#undef DECODE_TRAP
#undef DECODE_TRAP_CASE
#undef DECODE_KIND_NONE
#undef DECODE_KIND_OP
#undef DECODE_KIND_RI
#undef DECODE_KIND_FN
#undef DECODE_TRAP_OP
#undef DECODE_TRAP_FN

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
    for (uint32_t k = 0; k < 3; ++k) {
        o.clr[k] = regs[k < n ? k : 0]; // a repeated clear changes nothing
        o.clr_mask |= 1u << o.clr[k];
    }
}

// The operand a kind reads from the op's imm.
uint32_t kind_operand(uint8_t kind, uint32_t pc, uint32_t word) {
    switch (kind) {
#define OPERAND_IZ mips_imm(word)
#define OPERAND_IU mips_imm(word) << 16
#define OPERAND_J mips_jump_target(pc, word)
#define OPERAND_B mips_branch_target(pc, word)
#define OPERAND_R uint32_t(mips_simm(word))
#define OPERAND_SH OPERAND_R
#define OPERAND_SHV OPERAND_R
#define OPERAND_IS OPERAND_R
#define OPERAND_MD OPERAND_R
#define OPERAND_HL OPERAND_R
#define OPERAND_M OPERAND_R
#define OPERAND_JR OPERAND_R
#define KIND_OPERAND(field_, name_, fmt_, ...)                                                     \
    case k##name_:                                                                                 \
        return OPERAND_##fmt_;
        BLOCK_KINDS(KIND_OPERAND)
#undef KIND_OPERAND
#undef OPERAND_IZ
#undef OPERAND_IU
#undef OPERAND_J
#undef OPERAND_B
#undef OPERAND_R
#undef OPERAND_SH
#undef OPERAND_SHV
#undef OPERAND_IS
#undef OPERAND_MD
#undef OPERAND_HL
#undef OPERAND_M
#undef OPERAND_JR
    default:
        return uint32_t(mips_simm(word));
    }
}

Op make_op(uint32_t pc, uint32_t word, const Decoded& dec) {
    Op o{};
    o.fn = dec.fn;
    o.kind = dec.kind;
    o.pc = pc;
    o.word = word;
    o.imm = kind_operand(dec.kind, pc, word);
    o.rs = uint8_t(mips_rs(word));
    o.rt = uint8_t(mips_rt(word));
    o.rd = uint8_t(mips_rd(word));
    o.sa = uint8_t(mips_sa(word));
    o.ic = uint16_t(psx_icache_index(pc));
    // Arithmetic into r0 keeps only its timing steps: the run loop's arithmetic then never
    // writes r0 (and need not clear it again).
    const uint8_t dest = o.kind < kADDIU ? o.rd : o.rt;
    if (o.kind >= kSLL && o.kind <= kLUI && dest == 0) o.kind = kNOP;
    if (interp::has_exec_bit(pc)) {
        const uint32_t w = (pc & kRamOffsetMask) >> 2;
        o.mark = &g_dirty_ram_exec_pc_bitmap[w >> 5];
        o.mark_bit = 1u << (w & 31);
    } else {
        o.mark = &s_no_mark;
        o.mark_bit = 1;
    }
    if (dec.fn != op_reference) decode_clears(o);
    return o;
}

uint32_t ram_word(uint32_t pc) {
    uint32_t w;
    std::memcpy(&w, ram + (pc & kRamOffsetMask & ~3u), 4);
    return w;
}

void set_cover(const Block* b, bool on) {
    for (uint32_t off = b->ram_offset; off < b->ram_offset + b->cover; off += 4) {
        const uint32_t w = off >> 2;
        if (on)
            g_interp_block_words[w >> 5] |= 1u << (w & 31);
        else
            g_interp_block_words[w >> 5] &= ~(1u << (w & 31));
    }
}

// Whether an op's timing steps only read the record and charge the batch (see Snap).
bool timed_from_record(const Op& o) {
    switch (o.kind) {
    case kCall: // may call out
    case kDIV:  // the divider's ready time is set out of the loop
    case kDIVU:
        return false;
    default:
        return true;
    }
}

// Marks the block's timed runs of two or more ops; returns the snapshots they take.
uint32_t mark_timed_runs(std::vector<Op>& ops) {
    uint32_t n_snaps = 0;
    for (size_t k = 0; k < ops.size();) {
        size_t end = k;
        while (end < ops.size() && timed_from_record(ops[end]))
            ++end;
        if (end - k >= 2) {
            ops[k].run_len = uint16_t(end - k);
            if (k == 0 && end == ops.size()) ops[k].flags |= kWhole;
            for (size_t j = k; j < end; ++j) {
                ops[j].snap = uint16_t(n_snaps + (j - k));
                ops[j].r_next = j + 1 < end ? ops[j + 1].kind : uint8_t(kRunEnd);
            }
            // A run through the block's branch and its slot: the replay reaches the slot only
            // from the branch, so its end needs no test of where it is.
            if (end == ops.size() && ops[end - 2].kind >= kBEQ && ops[end - 2].kind <= kJR)
                ops[end - 1].r_next = kSlotEnd;
            n_snaps += uint32_t(end - k) + 1;
        }
        k = end == k ? k + 1 : end;
    }
    return n_snaps;
}

// Works a timed run's steps out from the record as it stands (register values do not enter:
// every load and store is taken as the RAM access the run loop makes itself, which is the only
// way a replay goes on past it), and gives its ops their replay labels.
__attribute__((noinline)) void time_run(const CPUState* cpu, const Op* first, Snap* snaps,
                                        const void* const* replay_labels) {
    CPUState t; // only its record is used
    std::memcpy(t.ld_credit, cpu->ld_credit, kRecordBytes);
    uint8_t* const credit = t.ld_credit;
    uint32_t cycles = 0;
    const uint32_t n = first->run_len;
    for (uint32_t k = 0;; ++k) {
        Snap& sn = snaps[k];
        std::memcpy(sn.record, t.ld_credit, kRecordBytes);
        sn.cycles = cycles;
        sn.clean = t.ld_pending_reg == PSX_LD_NO_REG &&
                   credit[PSX_LD_NO_REG] == t.ld_pending_credit && t.ld_last_reg == PSX_LD_NO_REG;
        sn.hot = 0;
        for (uint32_t r = 0; r < 32; ++r)
            sn.hot |= uint32_t(credit[r] != 0) << r;
        if (k == n) break;
        const Op& o = first[k];
        uint8_t& absorb = credit[t.ld_absorb_reg];
        if (absorb)
            --absorb;
        else
            ++cycles;
        if (o.kind >= kLB && o.kind <= kLW) {
            // As the loop's RAM load issues and charges its access.
            if (o.rs) credit[o.rs] = 0;
            psx_ld_retire(&t, o.rt);
            credit[t.ld_absorb_reg] = 0;
            t.ld_absorb_reg = 0;
            t.ld_pending_credit = 5;
            cycles += 5 + (t.ld_last_reg == PSX_LD_NO_REG ? 2 : 0);
            t.ld_pending_reg = o.rt;
            continue;
        }
        if (o.flags & kClears) {
            credit[o.clr[0]] = 0;
            credit[o.clr[1]] = 0;
            credit[o.clr[2]] = 0;
        }
        psx_ld_retire(&t, PSX_LD_NO_CANCEL);
        if (o.kind == kMFHI || o.kind == kMFLO) {
            uint8_t& stalled = credit[t.ld_absorb_reg];
            sn.stall_credit = stalled;
            stalled = 0;
        }
    }
    for (uint32_t k = 0; k < n; ++k)
        const_cast<Op*>(first)[k].r_label = replay_labels[first[k].r_next];
    ++s_timings;
    const bool steady = std::memcmp(snaps[n].record, snaps[0].record, kRecordBytes) == 0;
    snaps[0].valid = steady ? kValid | kSteady : kValid;
    snaps[n].valid = !steady ? 0 : (first->flags & kWhole) ? kExitSteady | kExitLoop : kExitSteady;
}

// The record is the one a run's snapshots were worked out from.
inline uint64_t bytes8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline bool same_record(const Snap& s, const CPUState* cpu) {
    static_assert(kRecordBytes > 32 && kRecordBytes <= 40, "five words cover the record");
    const uint8_t* const a = s.record;
    const uint8_t* const c = cpu->ld_credit;
    constexpr uint32_t kLast = kRecordBytes - 8;
    return ((bytes8(a) ^ bytes8(c)) | (bytes8(a + 8) ^ bytes8(c + 8)) |
            (bytes8(a + 16) ^ bytes8(c + 16)) | (bytes8(a + 24) ^ bytes8(c + 24)) |
            (bytes8(a + kLast) ^ bytes8(c + kLast))) == 0;
}

// A replayed pass that marked its ops ahead leaves the replay at `at`: the bits it set for the
// ops after it, which have not run, are cleared again.
__attribute__((cold, noinline)) void unmark_after(const Block* b, const Op* at,
                                                  const uint32_t bits[2]) {
    for (const Op* o = at + 1; o < b->ops + b->n_ops; ++o) {
        const uint32_t k = o->mark == b->mark_word[0] ? 0 : 1;
        if (o->mark == b->mark_word[k] && (bits[k] & o->mark_bit)) *o->mark &= ~o->mark_bit;
    }
}

inline bool ends_in_store(const Block* b) {
    const uint8_t k = b->ops[b->n_ops - 1].kind;
    return k == kSB || k == kSH || k == kSW;
}

// Sets the execution-map bits of ops [from, to) of block b that a replayed pass ran without.
__attribute__((cold, noinline)) void pay_marks(const Block* b, const Op* from, const Op* to) {
    for (const Op* o = from; o < to; ++o) {
        if (*o->mark & o->mark_bit) continue;
        *o->mark |= o->mark_bit;
        *b->page_word |= b->page_bit;
    }
}

bool loads_register(uint32_t word) {
    return mips_is_load(mips_op(word)) && mips_rt(word) != 0;
}

// A load whose delay the next instruction can see: it reads the register (the load lands one
// instruction late), loads it again (overtaking this load, so the one after sees the value from
// before both), or it is not known here (the next page). The loop loads at once, so such a load
// is left to the reference step, which keeps the delay; a load into a delay slot makes its
// branch the reference step's too (what runs after it is known only then).
bool delay_visible(uint32_t pc, uint32_t word) {
    if (!loads_register(word)) return false;
    const uint32_t after = pc + 4;
    if (((after ^ pc) & kPhysMask) >> 12) return true;
    const uint32_t next = ram_word(after);
    const uint32_t rt = mips_rt(word);
    return mips_reads_reg(next, rt) || (loads_register(next) && mips_rt(next) == rt);
}

Block* build(uint32_t pc) {
    const uint32_t page = (pc & kPhysMask) >> 12;
    std::vector<Op> ops;
    uint32_t top = 0;
    for (uint32_t a = pc; top < kMaxOps && ((a & kPhysMask) >> 12) == page; a += 4) {
        const uint32_t word = ram_word(a);
        const Decoded dec =
            delay_visible(a, word) ? Decoded{op_reference, kCall, false} : decode(word);
        // An instruction left to the reference step runs as a block of its own: it may call
        // out (calls, system calls, coprocessors), after which the run ends.
        if (dec.fn == op_reference && top > 0) break;
        ++top;
        if (dec.branch) {
            const uint32_t slot = a + 4;
            const uint32_t slot_word = ram_word(slot);
            // A slot in the next page, or a control transfer in the slot, stays with the
            // reference step.
            if (((slot & kPhysMask) >> 12) != page || mips_is_control_transfer(slot_word) ||
                loads_register(slot_word)) {
                if (top > 1) {
                    --top;
                    break;
                }
                ops.push_back(make_op(a, word, Decoded{op_reference, kCall, false}));
            } else {
                ops.push_back(make_op(a, word, dec));
                ops.push_back(make_op(slot, slot_word, decode(slot_word)));
                ops.back().flags |= kSlot;
            }
            break;
        }
        ops.push_back(make_op(a, word, dec));
        if (dec.fn == op_reference) break;
    }
    // With replay off no run is timed: every op takes its steps.
    const uint32_t n_snaps = interp_blocks_replay_enabled() ? mark_timed_runs(ops) : 0;
    const size_t ops_size = sizeof(Block) + (ops.size() - 1) * sizeof(Op);
    const size_t size = ops_size + n_snaps * sizeof(Snap);
    Block* b = static_cast<Block*>(std::malloc(size));
    if (!b) return nullptr;
    b->snaps = reinterpret_cast<Snap*>(reinterpret_cast<char*>(b) + ops_size);
    std::memset(b->snaps, 0, n_snaps * sizeof(Snap));
    b->mark_word[0] = b->mark_word[1] = &s_no_mark;
    b->mark_mask[0] = b->mark_mask[1] = 0;
    for (const Op& o : ops) {
        if (o.mark == &s_no_mark) continue;
        uint32_t k = 0;
        while (k < 2 && b->mark_mask[k] != 0 && b->mark_word[k] != o.mark)
            ++k;
        if (k == 2) {
            b->mark_word[0] = &s_never_marked;
            b->mark_mask[0] = 1;
            break;
        }
        b->mark_word[k] = o.mark;
        b->mark_mask[k] |= o.mark_bit;
    }
    b->pc = pc;
    b->ram_offset = pc & kRamOffsetMask;
    b->page_word = &g_dirty_ram_exec_page_bitmap[b->ram_offset >> 17];
    b->page_bit = 1u << ((b->ram_offset >> 12) & 31);
    b->n_ops = uint32_t(ops.size());
    b->tags_gen = 0;
    for (Link& l : b->links)
        l = Link{nullptr, 1, 0, 0, nullptr, 0, 0, 0, 0};
    b->top_ops = top;
    b->bytes = 4 * b->n_ops;
    const bool load_last = loads_register(ops.back().word) && !(ops.back().flags & kSlot);
    b->cover = b->bytes + (load_last && ((b->ram_offset + b->bytes) & 0xFFF) != 0 ? 4 : 0);
    std::memcpy(b->ops, ops.data(), ops.size() * sizeof(Op));
    set_cover(b, true);
    s_page_blocks[b->ram_offset >> 12].push_back(b);
    ++g_interp_blocks_built;
    return b;
}

// A dropped block's memory is freed once no run is inside a block: a run whose own store (or
// the device catch-up its cycles caused) dropped it finishes the op it is in.
void drop(Block* b) {
    Block*& slot = s_table[b->ram_offset >> 2];
    if (slot == b) slot = nullptr;
    if (s_run_depth)
        s_graveyard.push_back(b);
    else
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

// The hooks that watch every instruction or replace its effect; while one is on, the reference
// executor runs.
// The watches that see the bus (read watch, parity trace) see the block path's accesses too: they
// go through the same helpers. The clock conditions are those the run loop's charges assume.
bool hooks_on() {
    return g_pgxp_active | g_ws_interp_hooks | g_ls_mode | g_ls_replay_active |
           (g_psx_icache_active < 0) | (g_callret_lo < g_callret_hi) |
           (g_psx_cyc_local_acc != nullptr) | psx_in_device_service | g_event_step_conservative;
}

// ---- The run loop ---------------------------------------------------------------------------

// What the run loop's fast paths depend on, read again before every block.
struct RunFlags {
    bool ic_on;     // the instruction-cache model is on
    bool defer_ok;  // no generated-function body defers charges
    bool fast_word; // word and halfword RAM loads skip the bus (no replay or recorder)
    bool fast_byte; // byte RAM loads too (no read watch, DMA or poll-proof cycles either)
    bool hooks;     // a hook is on: the reference executor runs
    // RAM stores may skip the bus (its own functions, and nothing on it but code coherence
    // for the store itself to ask)
    bool fast_store;
};

__attribute__((noinline)) RunFlags read_flags(const CPUState* cpu) {
    // Bitwise on purpose: every switch is read, none decides a branch.
    RunFlags f;
    f.ic_on = g_psx_icache_active > 0;
    f.defer_ok = g_psx_cyc_bb_defer <= 0;
    f.fast_word = (g_ls_mode == 0) & (g_ds_recording == 0) & (g_psx_load_delay == 1);
    f.fast_byte = f.fast_word & (g_ls_replay_active == 0) & (g_ram_read_watch_active == 0) &
                  (g_dma_exec_depth <= 0) & (g_psx_poll_proof == 0);
    f.hooks = hooks_on();
    f.fast_store = (cpu->write_word == psx_write_word) & (cpu->write_half == psx_write_half) &
                   (cpu->write_byte == psx_write_byte) & (psx_ram_stores_may_be_quiet() != 0);
    return f;
}

// The block to run at pc next, or null when the block path declines: a hook is on, the executor's
// load delay or region applies, or the reference would stop inside the block (the return address
// inside it, the guard's last instructions): such runs are rare and stay with the executor.
__attribute__((noinline)) const Block* find_block(uint32_t pc, uint32_t stop, uint32_t limit) {
    // Blocks may have been switched off by whatever ran since the last block (a debug request).
    if (s_enabled != 1 || (pc & 3) || (pc & kPhysMask) >= kRamWindow ||
        interp::in_delay_region(pc) || interp_ld_delay_pending() || !table_ready())
        return nullptr;
    if (s_run_depth == 0 && !s_graveyard.empty()) {
        for (Block* dead : s_graveyard)
            std::free(dead);
        s_graveyard.clear();
    }
    Block* b = s_table[(pc & kRamOffsetMask) >> 2];
    if (!b || b->pc != pc) {
        if (b) forget(b); // another alias of the same RAM word: one block per slot
        b = build(pc);
        if (!b) return nullptr;
        s_table[b->ram_offset >> 2] = b;
    }
    if (b->top_ops > limit || (stop != 0 && stop - pc - 4 < 4 * b->top_ops)) return nullptr;
    ++g_interp_block_runs;
    return b;
}

const Block* next_block(uint32_t pc, uint32_t stop, uint32_t limit) {
    return hooks_on() ? nullptr : find_block(pc, stop, limit);
}

// A CPU store to this address lands in RAM, where the bus only notes it (watches, traces, code
// coherence): it changes none of the run switches, the clock or the load-delay record. Anything
// else may (device registers start DMA, a pending-cycles flush catches the devices up, a replay
// or a recorder hooks the bus).
inline bool ram_store_only(uint32_t address) {
    return (address & 0x1F800000u) == 0 && address < 0xC0000000u &&
           g_overlay_flush_pending_cycles == nullptr && (g_ls_mode | g_ds_recording) == 0;
}

// The multiply latency for the first operand, magnitude by leading zeros.
inline uint32_t mult_latency(uint32_t magnitude) {
    return PSX_MULT_TAB24[__builtin_clz(magnitude | 0x400)];
}

// Runs the block from its first op with exactly the steps of the reference executor. The clock's
// batch and its limit live in locals while ops run; every call out of the loop (a slow charge,
// a device catch-up, a store, a handler) writes them back first and reads them again after, and
// then also learns whether a block was dropped: the run then ends after the op it is in.
int run_block(CPUState* cpu, const Block* b, uint32_t stop_pc, InterpChain* chain, uint32_t* ran,
              uint32_t* next) {
#define STEPPED_LABEL(field_, name_, ...) &&l_##name_,
#define REPLAY_LABEL(field_, name_, ...) &&r_##name_,
    static const void* const kLabels[kKinds] = {&&l_call, BLOCK_KINDS(STEPPED_LABEL)};
    // Replay: the ops of a timed run without their timing steps; the kinds that end runs never
    // come here.
    static const void* const kReplay[kKinds + 2] = {&&r_bad, BLOCK_KINDS(REPLAY_LABEL) &&r_run_end,
                                                    &&r_slot_end};
#undef STEPPED_LABEL
#undef REPLAY_LABEL
    uint32_t* const r = cpu->gpr;
    uint8_t* const credit = cpu->ld_credit;
    uint32_t epoch = s_epoch;
    uint32_t block_pc = b->pc;
    uint32_t top = b->top_ops;
    const Op* ops = b->ops;
    const Op* end = ops + top;
    const Op* op = ops;
    int how = 0;
    uint32_t out_ran = 0, out_next = 0;
    uint32_t batch = 0, limit = 0;
    // What an open batch takes before its limit: a charge below it only adds (0 when the batch
    // is closed or full).
    uint32_t left = 0;
    bool clean = false; // nothing pending: retiring only rewrites what the sink already holds
    bool stop = false;  // a block was dropped
    bool ic_on = false, defer_ok = false, fast_word = false, fast_byte = false;
    bool fast_store = false;
    bool in_slot = false;
    bool jumped = false;   // the block's branch (its slot done) went to dest
    uint32_t repeated = 0; // instructions run since the chain's end step was last called
    uint64_t repeat_mark = 0;
    bool marks_ok = false; // every op of the block has its execution-map bit
    bool tags_ok = false;  // no cache model, or the block's tags are known present
    bool settled = false;  // both: the per-op map and tag steps change nothing
    uint32_t tags_gen = 0; // the cache's generation at entry
    bool held = true;      // this run counts in s_run_depth
    bool outside = false;  // the run called out of the loop: a switch may have changed
    // The interrupt state was found quiet since the chain last entered a block: only a call out
    // (which ends the loop's own steps) can change it.
    bool irq_quiet = false;
    bool ram_only = false; // the store in progress lands in RAM with no hook on the way
    // The registers whose load credit may not be 0: a latency clear of any other changes nothing.
    // Only a retire in the loop gives a register credit; a call out may give any.
    uint32_t hot = ~0u;
    uint32_t branch_pc = 0, dest = 0, done = 0, a = 0, v = 0, address = 0;
    int result = 0;
    // The timed run being replayed (its ops know where it ends): its last snapshot, and the
    // snapshots' cycles already in the clock or the batch (at the last fold).
    const Snap* run_exit = nullptr;
    uint32_t run_base = 0;
    // The last snapshot of the run replayed to the end of the block, until the next dispatch:
    // the record is that snapshot's.
    const Snap* ended_at = nullptr;
    // The quiet step's conditions that nothing a replay does can change held at the last step
    // made from a replay's end, with no dispatch since.
    bool lb_armed = false;
    // The replay stretch lb_armed belongs to (see s_stretches).
    uint64_t stretch = 0;
    // Quiet steps made from a replay's end and not yet written out: a replay reads no count of
    // them, and no fold but as the sum of the clock and the batch. So a step or a replayed fold
    // only adds to the batch (`fold_owed`: the batch holds cycles the last fold put in the
    // clock, and the limit it opened is the one at the clock), and leaving the replay (which
    // always materializes) makes the folds and counts at once.
    uint32_t steps_owed = 0;
    bool fold_owed = false;
    // How the replayed pass's execution-map bits differ from its ops' own (one state, so that
    // leaving a replay tests one flag):
    // - kPremarked: set at its start (premark_bits: those it set), since a store beside the code
    //   cleared them on the pass before: a pass that leaves the replay early clears again the
    //   bits of the ops it did not reach.
    // - kOwing: a whole-block loop whose pass ends in a store beside its code, into a page it
    //   left clear: the store would clear every bit the pass set, so the pass sets none, and the
    //   ops it ran since the last such store (from `owed_from`; the pass's first op after the
    //   block's last) get theirs when the replay leaves mid-pass, or before any store that would
    //   not clear them. While the page's bit is clear nothing but the pass's own ops could have
    //   set a bit of it, so the store finds it as the steps' store leaves it.
    enum : uint8_t { kMarksAsRun, kPremarked, kOwing };
    uint8_t ahead = kMarksAsRun;
    uint32_t premark_bits[2] = {0, 0};
    const Op* owed_from = nullptr;

    // The steps below are macros, not lambdas: closures that capture the clock's locals by
    // reference keep them in memory, and every op would load and store them through pointers.
#define APPLY(f_)                                                                                  \
    do {                                                                                           \
        const RunFlags af = (f_);                                                                  \
        ic_on = af.ic_on;                                                                          \
        defer_ok = af.defer_ok;                                                                    \
        fast_word = af.fast_word;                                                                  \
        fast_byte = af.fast_byte;                                                                  \
        fast_store = af.fast_store;                                                                \
    } while (0)
#define SYNC_OUT()                                                                                 \
    do {                                                                                           \
        __atomic_store_n(&g_psx_cyc_batch, batch, __ATOMIC_RELAXED);                               \
        g_psx_cyc_batch_limit = limit;                                                             \
    } while (0)
#define LOAD_CLOCK()                                                                               \
    do {                                                                                           \
        batch = g_psx_cyc_batch;                                                                   \
        limit = g_psx_cyc_batch_limit;                                                             \
        left = batch != 0 && batch < limit ? limit - batch : 0;                                    \
    } while (0)
    // Whatever ran may have cleared execution-map bits or changed tags. The switches stay as the
    // block found them: only the check points between blocks change them.
#define SYNC_IN()                                                                                  \
    do {                                                                                           \
        LOAD_CLOCK();                                                                              \
        clean = false;                                                                             \
        outside = true;                                                                            \
        marks_ok = false;                                                                          \
        settled = false;                                                                           \
        hot = ~0u;                                                                                 \
        if (g_psx_icache_gen != tags_gen) tags_ok = !ic_on;                                        \
        /* A block was dropped: the run ends after the op it is in. */                             \
        if (s_epoch != epoch) {                                                                    \
            stop = true;                                                                           \
            end = op + 1;                                                                          \
        }                                                                                          \
    } while (0)
    // psx_cyc_charge_inline (n) on the local batch.
#define CHARGE(n_)                                                                                 \
    do {                                                                                           \
        const uint32_t cn = (n_);                                                                  \
        if (cn < left) {                                                                           \
            left -= cn;                                                                            \
            batch += cn;                                                                           \
            break;                                                                                 \
        }                                                                                          \
        if (batch == 0 && defer_ok) {                                                              \
            const uint32_t cl = psx_cyc_batch_limit_at(                                            \
                __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED), psx_next_service_cycle);      \
            if (cn < cl) {                                                                         \
                limit = cl;                                                                        \
                batch = cn;                                                                        \
                left = cl - cn;                                                                    \
                break;                                                                             \
            }                                                                                      \
        }                                                                                          \
        SYNC_OUT();                                                                                \
        psx_cyc_charge(cn);                                                                        \
        SYNC_IN();                                                                                 \
    } while (0)
    // psx_advance_cycles (n), n > 0: the batch and n fold into the clock at once. The batch is
    // taken out for folding; its limit is recomputed by the next charge.
#define ADVANCE(n_)                                                                                \
    do {                                                                                           \
        const uint32_t an = uint32_t(n_) + batch;                                                  \
        batch = 0;                                                                                 \
        limit = 0;                                                                                 \
        left = 0;                                                                                  \
        const uint64_t ac = __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED) + an;              \
        __atomic_store_n(&psx_cycle_count, ac, __ATOMIC_RELAXED);                                  \
        if (psx_next_service_cycle == 0 || ac >= psx_next_service_cycle) {                         \
            SYNC_OUT();                                                                            \
            psx_devices_service_to_now();                                                          \
            SYNC_IN();                                                                             \
        }                                                                                          \
    } while (0)
#define ABSORB_OR_CHARGE()                                                                         \
    do {                                                                                           \
        uint8_t& ac_credit = credit[cpu->ld_absorb_reg];                                           \
        if (ac_credit)                                                                             \
            --ac_credit;                                                                           \
        else                                                                                       \
            CHARGE(1);                                                                             \
    } while (0)
#define RETIRE()                                                                                   \
    do {                                                                                           \
        if (!clean) {                                                                              \
            clean = cpu->ld_pending_reg == PSX_LD_NO_REG;                                          \
            hot |= 1u << (cpu->ld_pending_reg & 31);                                               \
            psx_ld_retire(cpu, PSX_LD_NO_CANCEL);                                                  \
        }                                                                                          \
    } while (0)
#define ISSUE_OP(o_)                                                                               \
    do {                                                                                           \
        ABSORB_OR_CHARGE();                                                                        \
        if ((o_)->clr_mask & hot) {                                                                \
            credit[(o_)->clr[0]] = 0;                                                              \
            credit[(o_)->clr[1]] = 0;                                                              \
            credit[(o_)->clr[2]] = 0;                                                              \
            hot &= ~(o_)->clr_mask;                                                                \
        }                                                                                          \
        RETIRE();                                                                                  \
    } while (0)
#define PROLOGUE_OP(o_)                                                                            \
    do {                                                                                           \
        if (!settled) {                                                                            \
            if (!marks_ok && !(*(o_)->mark & (o_)->mark_bit)) MARK_OP(o_);                         \
            if (!tags_ok && g_psx_icache_tv[(o_)->ic] != (o_)->pc) {                               \
                SYNC_OUT();                                                                        \
                icache_miss_cold(cpu, (o_)->pc);                                                   \
                SYNC_IN();                                                                         \
            }                                                                                      \
        }                                                                                          \
    } while (0)
    // mark_op with the block's own page.
#define MARK_OP(o_)                                                                                \
    do {                                                                                           \
        *(o_)->mark |= (o_)->mark_bit;                                                             \
        *b->page_word |= b->page_bit;                                                              \
    } while (0)
    // The issue and access timing of a RAM load the timed helpers would read directly: the
    // base register's latency ends, a load still pending into rt is overtaken.
#define LOAD_ISSUE(rs_, rt_)                                                                       \
    do {                                                                                           \
        ABSORB_OR_CHARGE();                                                                        \
        if (rs_) credit[rs_] = 0;                                                                  \
        if (cpu->ld_pending_reg == PSX_LD_NO_REG) {                                                \
            if (!clean) {                                                                          \
                credit[PSX_LD_NO_REG] = cpu->ld_pending_credit;                                    \
                cpu->ld_last_reg = PSX_LD_NO_REG;                                                  \
            }                                                                                      \
        } else {                                                                                   \
            hot |= 1u << (cpu->ld_pending_reg & 31);                                               \
            psx_ld_retire(cpu, rt_);                                                               \
        }                                                                                          \
        credit[cpu->ld_absorb_reg] = 0;                                                            \
        cpu->ld_absorb_reg = 0;                                                                    \
        clean = false;                                                                             \
    } while (0)
#define MULDIV_STALL()                                                                             \
    do {                                                                                           \
        const uint64_t ms_now = __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED) + batch;       \
        const uint64_t ms_ready = cpu->muldiv_ready_cycle;                                         \
        if (ms_ready <= ms_now) break;                                                             \
        const uint64_t ms_gap = ms_ready - ms_now;                                                 \
        const uint32_t ms_d = ms_gap > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(ms_gap);               \
        if (ms_d == 1) {                                                                           \
            /* The instruction's own issue cycle covers the last cycle. */                         \
            cpu->muldiv_ready_cycle--;                                                             \
            break;                                                                                 \
        }                                                                                          \
        uint8_t& ms_c = credit[cpu->ld_absorb_reg];                                                \
        ms_c = ms_d >= ms_c ? 0 : uint8_t(ms_c - ms_d);                                            \
        ADVANCE(ms_d);                                                                             \
    } while (0)
#define MULDIV_SET(cycles_)                                                                        \
    (cpu->muldiv_ready_cycle =                                                                     \
         __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED) + batch + (cycles_))
    // The run is done with its block's ops: a call may now run guest code that frees blocks.
#define RELEASE()                                                                                  \
    do {                                                                                           \
        if (held) {                                                                                \
            held = false;                                                                          \
            --s_run_depth;                                                                         \
        }                                                                                          \
    } while (0)
#define MARKS_SET()                                                                                \
    ((*b->mark_word[0] & b->mark_mask[0]) == b->mark_mask[0] &&                                    \
     (*b->mark_word[1] & b->mark_mask[1]) == b->mark_mask[1])
    // At block entry: the per-op execution-map step changes nothing while every bit is set,
    // until something outside the loop runs.
#define ENTER()                                                                                    \
    do {                                                                                           \
        marks_ok = MARKS_SET();                                                                    \
        tags_gen = g_psx_icache_gen;                                                               \
        tags_ok = !ic_on || b->tags_gen == tags_gen;                                               \
        settled = marks_ok && tags_ok;                                                             \
    } while (0)
    // ENTER for a block whose tags were just found present (or the model off).
#define ENTER_TAGS_PRESENT()                                                                       \
    do {                                                                                           \
        marks_ok = MARKS_SET();                                                                    \
        tags_gen = g_psx_icache_gen;                                                               \
        tags_ok = true;                                                                            \
        settled = marks_ok;                                                                        \
    } while (0)
    // At the end of a run through every op: with no tag changed since entry, each op's fetch hit.
#define NOTE_TAGS()                                                                                \
    do {                                                                                           \
        if (!tags_ok && !stop && g_psx_icache_gen == tags_gen) b->tags_gen = tags_gen;             \
    } while (0)

    // The owed folds and quiet steps' counts (see steps_owed): the clock and the batch become
    // what the last fold left.
#define PAY_OWED()                                                                                 \
    do {                                                                                           \
        if (fold_owed) {                                                                           \
            __atomic_store_n(&psx_cycle_count,                                                     \
                             __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED) + batch,          \
                             __ATOMIC_RELAXED);                                                    \
            batch = limit = left = 0;                                                              \
            fold_owed = false;                                                                     \
        }                                                                                          \
        s_irq_path_entry += steps_owed;                                                            \
        s_irq_path_fast_none += steps_owed;                                                        \
        __atomic_store_n(&g_irq_fast_maintenance, g_irq_fast_maintenance + steps_owed,             \
                         __ATOMIC_RELAXED);                                                        \
        g_interp_block_runs += steps_owed;                                                         \
        steps_owed = 0;                                                                            \
    } while (0)
    // Leaves a replay at a snapshot: the record and the batch become what the steps of the
    // run's ops before it would have made them.
#define MATERIALIZE(s_)                                                                            \
    do {                                                                                           \
        std::memcpy(credit, (s_).record, kRecordBytes);                                            \
        MATERIALIZE_CLOCK(s_);                                                                     \
    } while (0)
    // MATERIALIZE but for the record, where it already is the snapshot's.
#define MATERIALIZE_CLOCK(s_)                                                                      \
    do {                                                                                           \
        if (fold_owed | (steps_owed != 0)) PAY_OWED();                                             \
        const Snap& ms = (s_);                                                                     \
        const uint32_t mc = ms.cycles - run_base;                                                  \
        if (mc != 0) {                                                                             \
            /* A batch closed at the run's entry or last fold opens at the clock as it stands. */  \
            if (batch == 0)                                                                        \
                limit = left = psx_cyc_batch_limit_at(                                             \
                    __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED), psx_next_service_cycle);  \
            batch += mc;                                                                           \
            left -= mc;                                                                            \
        }                                                                                          \
        clean = ms.clean;                                                                          \
        hot = ms.hot;                                                                              \
    } while (0)
    // The op at a run's first op: replayed when no tag is to be fetched and the run's cycles
    // fit the batch as its charges would have (a fold on the way checks again); else run with
    // its steps.
#define DISPATCH()                                                                                 \
    do {                                                                                           \
        const Snap* const was_at = ended_at;                                                       \
        ended_at = nullptr;                                                                        \
        lb_armed = false;                                                                          \
        if (op->run_len != 0 && tags_ok && !stop) {                                                \
            Snap* const hs = b->snaps + op->snap;                                                  \
            /* A steady run that just ended here left the record it starts from. */                \
            if (!(was_at == hs + op->run_len && (hs->valid & kSteady)) &&                          \
                (!hs->valid || !same_record(*hs, cpu)))                                            \
                time_run(cpu, op, hs, kReplay);                                                    \
            const uint32_t rc = hs[op->run_len].cycles;                                            \
            bool fits = rc == 0 || rc < left;                                                      \
            if (!fits && batch == 0 && defer_ok)                                                   \
                fits = rc <                                                                        \
                       psx_cyc_batch_limit_at(__atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED), \
                                              psx_next_service_cycle);                             \
            if (fits) {                                                                            \
                run_base = 0;                                                                      \
                run_exit = hs + op->run_len;                                                       \
                goto* kReplay[op->kind];                                                           \
            }                                                                                      \
        }                                                                                          \
        goto* kLabels[op->kind];                                                                   \
    } while (0)

    APPLY(read_flags(cpu));
    LOAD_CLOCK();
    ENTER();

#define NEXT()                                                                                     \
    do {                                                                                           \
        ++op;                                                                                      \
        if (__builtin_expect(op == end, 0)) goto leave;                                            \
        goto* kLabels[op->kind];                                                                   \
    } while (0)
    // The execution-map step of the op about to be replayed (the tags are known present).
#define R_MARK()                                                                                   \
    do {                                                                                           \
        if (!marks_ok && !(*op->mark & op->mark_bit)) MARK_OP(op);                                 \
    } while (0)
    // After an op that ends a timed run: the next may start one.
#define NEXT_MAY_REPLAY()                                                                          \
    do {                                                                                           \
        ++op;                                                                                      \
        if (__builtin_expect(op == end, 0)) goto leave;                                            \
        DISPATCH();                                                                                \
    } while (0)
#define ALU(expr)                                                                                  \
    do {                                                                                           \
        PROLOGUE_OP(op);                                                                           \
        const uint32_t x = r[op->rs], y = r[op->rt], sa = op->sa;                                  \
        (void)x;                                                                                   \
        (void)y;                                                                                   \
        (void)sa;                                                                                  \
        ISSUE_OP(op);                                                                              \
        r[op->rd] = (expr);                                                                        \
        NEXT();                                                                                    \
    } while (0)
#define ALUI(expr)                                                                                 \
    do {                                                                                           \
        PROLOGUE_OP(op);                                                                           \
        const uint32_t x = r[op->rs], k = op->imm;                                                 \
        (void)x;                                                                                   \
        ISSUE_OP(op);                                                                              \
        r[op->rt] = (expr);                                                                        \
        NEXT();                                                                                    \
    } while (0)
#define MULDIV(call)                                                                               \
    do {                                                                                           \
        PROLOGUE_OP(op);                                                                           \
        const uint32_t x = r[op->rs], y = r[op->rt];                                               \
        ISSUE_OP(op);                                                                              \
        SYNC_OUT();                                                                                \
        call;                                                                                      \
        NEXT_MAY_REPLAY();                                                                         \
    } while (0)
    // A quiet RAM store through the bus's own functions changes nothing but RAM. One that code
    // coherence notes (beside code, in a page with execution-map bits or a block's words) is
    // made as the bus would make it, with the note (which reads no clock) called from here.
#define STORE(align, call)                                                                         \
    do {                                                                                           \
        PROLOGUE_OP(op);                                                                           \
        ISSUE_OP(op);                                                                              \
        address = r[op->rs] + op->imm;                                                             \
        v = r[op->rt];                                                                             \
        if (address & (align)) goto store_fault;                                                   \
        g_debug_last_store_pc = op->pc;                                                            \
        if (fast_store) {                                                                          \
            const int made = psx_ram_store_here(address, v, (align) + 1, 1);                       \
            if (made == 1) NEXT();                                                                 \
            if (made >= 2) goto store_noted;                                                       \
        }                                                                                          \
        SYNC_OUT();                                                                                \
        ram_only = ram_store_only(address);                                                        \
        call;                                                                                      \
        if (!ram_only) {                                                                           \
            SYNC_IN();                                                                             \
            NEXT();                                                                                \
        }                                                                                          \
        goto store_noted;                                                                          \
    } while (0)
#define BRANCH(cond)                                                                               \
    do {                                                                                           \
        PROLOGUE_OP(op);                                                                           \
        const uint32_t x = r[op->rs], y = r[op->rt];                                               \
        (void)y;                                                                                   \
        ISSUE_OP(op);                                                                              \
        dest = (cond) ? op->imm : op->pc + 8;                                                      \
        goto branch;                                                                               \
    } while (0)

    DISPATCH();

    // The kinds whose op is one expression, from the list: arithmetic by the field it writes.
#define STEPPED_ALU(field_, name_, fmt_, tracked_, value_) STEPPED_##fmt_(name_, value_)
#define STEPPED_R(name_, e_)                                                                       \
    l_##name_:                                                                                     \
    ALU(e_);
#define STEPPED_SH STEPPED_R
#define STEPPED_SHV STEPPED_R
#define STEPPED_IS(name_, e_)                                                                      \
    l_##name_:                                                                                     \
    ALUI(e_);
#define STEPPED_IZ STEPPED_IS
#define STEPPED_IU STEPPED_IS
#define STEPPED_BRANCH(field_, name_, fmt_, taken_)                                                \
    l_##name_:                                                                                     \
    BRANCH(taken_);
    MIPS_INSNS_ALU(STEPPED_ALU)

l_MULT : {
    PROLOGUE_OP(op);
    const uint32_t x = r[op->rs], y = r[op->rt];
    ISSUE_OP(op);
    const int64_t p = int64_t(int32_t(x)) * int64_t(int32_t(y));
    cpu->hi = uint32_t(uint64_t(p) >> 32);
    cpu->lo = uint32_t(p);
    // A negative operand's magnitude is its bits inverted.
    MULDIV_SET(mult_latency(int32_t(x) < 0 ? ~x : x));
    NEXT();
}
l_MULTU : {
    PROLOGUE_OP(op);
    const uint32_t x = r[op->rs], y = r[op->rt];
    ISSUE_OP(op);
    const uint64_t p = uint64_t(x) * y;
    cpu->hi = uint32_t(p >> 32);
    cpu->lo = uint32_t(p);
    MULDIV_SET(mult_latency(x));
    NEXT();
}
    // The divider's ready time is set from the whole clock: the batch goes back first.
l_DIV:
    MULDIV(psx_gen_div(cpu, x, y));
l_DIVU:
    MULDIV(psx_gen_divu(cpu, x, y));
l_MFHI:
    PROLOGUE_OP(op);
    ISSUE_OP(op);
    MULDIV_STALL();
    r[op->rd] = cpu->hi;
    r[0] = 0;
    NEXT_MAY_REPLAY();
l_MFLO:
    PROLOGUE_OP(op);
    ISSUE_OP(op);
    MULDIV_STALL();
    r[op->rd] = cpu->lo;
    r[0] = 0;
    NEXT_MAY_REPLAY();
l_MTHI:
    PROLOGUE_OP(op);
    a = r[op->rs];
    ISSUE_OP(op);
    cpu->hi = a;
    NEXT();
l_MTLO:
    PROLOGUE_OP(op);
    a = r[op->rs];
    ISSUE_OP(op);
    cpu->lo = a;
    NEXT();
l_NOP:
    PROLOGUE_OP(op);
    ISSUE_OP(op);
    NEXT();

l_LB:
l_LBU:
    PROLOGUE_OP(op);
    address = r[op->rs] + op->imm;
    if (fast_byte && (address & 0x1F800000u) == 0 && address <= 0xBFFFFFFFu) {
        LOAD_ISSUE(op->rs, op->rt);
        cpu->ld_pending_credit = 5;
        ADVANCE(5 + (cpu->ld_last_reg == PSX_LD_NO_REG ? 2 : 0));
        cpu->ld_pending_reg = op->rt;
        v = ram[address & PSX_RAM_MASK];
    } else {
        SYNC_OUT();
        v = psx_cyc_load_byte(cpu, address, op->rt, 1u << op->rs);
        SYNC_IN();
    }
    r[op->rt] = op->kind == kLB ? uint32_t(mips_sext8(v)) : v & 0xFF;
    r[0] = 0;
    NEXT_MAY_REPLAY();
l_LH:
l_LHU:
    PROLOGUE_OP(op);
    address = r[op->rs] + op->imm;
    if (address & 1) goto load_fault;
    if (fast_word && (address & 0x1F800000u) == 0 && address < 0xC0000000u) {
        LOAD_ISSUE(op->rs, op->rt);
        cpu->ld_pending_credit = 5;
        CHARGE(5 + (cpu->ld_last_reg == PSX_LD_NO_REG ? 2 : 0));
        cpu->ld_pending_reg = op->rt;
        uint16_t h;
        std::memcpy(&h, ram + (address & PSX_RAM_MASK), 2);
        v = h;
    } else {
        SYNC_OUT();
        v = psx_cyc_load_half(cpu, address, op->rt, 1u << op->rs) & 0xFFFF;
        SYNC_IN();
    }
    r[op->rt] = op->kind == kLH ? uint32_t(mips_sext16(v)) : v;
    r[0] = 0;
    NEXT();
l_LW:
    PROLOGUE_OP(op);
    address = r[op->rs] + op->imm;
    if (address & 3) goto load_fault;
    if (fast_word && (address & 0x1F800000u) == 0 && address < 0xC0000000u) {
        LOAD_ISSUE(op->rs, op->rt);
        cpu->ld_pending_credit = 5;
        CHARGE(5 + (cpu->ld_last_reg == PSX_LD_NO_REG ? 2 : 0));
        cpu->ld_pending_reg = op->rt;
        std::memcpy(&v, ram + (address & PSX_RAM_MASK), 4);
    } else {
        SYNC_OUT();
        v = psx_cyc_load_word(cpu, address, op->rt, 1u << op->rs);
        SYNC_IN();
    }
    r[op->rt] = v;
    r[0] = 0;
    NEXT();
load_fault:
    SYNC_OUT();
    psx_ld_issue(cpu, 1u << op->rs, PSX_LD_NO_CANCEL);
    interp::address_error(cpu, op->pc, address, MIPS_EXC_ADEL);
    SYNC_IN();
    goto fault;

l_SB:
    STORE(0, cpu->write_byte(address, v & 0xFF));
l_SH:
    STORE(1, cpu->write_half(address, v & 0xFFFF));
l_SW:
    STORE(3, cpu->write_word(address, v));
store_fault:
    interp::address_error(cpu, op->pc, address, MIPS_EXC_ADES);
    goto fault;
store_noted:
    // The store only reached RAM and its notes: the clock, the load-delay record, the tags and
    // the switches stand. It may have dropped a block, and a store beside code clears the page's
    // map bits (one elsewhere leaves the block's set).
    if (s_epoch != epoch) {
        stop = true;
        end = op + 1;
    }
    marks_ok = MARKS_SET();
    settled = marks_ok && tags_ok;
    NEXT();

    MIPS_INSNS_BRANCH(STEPPED_BRANCH)
l_J:
    PROLOGUE_OP(op);
    ISSUE_OP(op);
    dest = op->imm;
    goto branch;
l_JR:
    PROLOGUE_OP(op);
    a = r[op->rs];
    ISSUE_OP(op);
    if (a & 3) {
        interp::address_error(cpu, op->pc, a, MIPS_EXC_ADEL);
        goto fault;
    }
    dest = a;
    goto branch;

branch:
    // The branch is the block's last counted op; its delay slot is the op after it.
    branch_pc = op->pc;
    g_dirty_ram_insns_run += top - 1;
    if (__builtin_expect(s_epoch != epoch, 0)) {
        // Device catch-up during the branch's own cycles dropped a block: the slot may have
        // changed, so it is fetched and run as the executor does.
        SYNC_OUT();
        RELEASE();
        if (interp::delay_slot_from_ram(cpu, branch_pc, dest)) cpu->pc = dest;
        ++g_dirty_ram_insns_run;
        how = PSX_STRAIGHT_TRANSFER;
        out_ran = top;
        goto block_end;
    }
    in_slot = true;
    interp::g_exception_raised = false;
    ++op;
    end = op + 1;
    goto* kLabels[op->kind];

    // ---- Replay of a timed run ----
    // Leaves the replay at this op, which then runs with its steps (it may fault, call out or
    // need what the replay does not make).
#define UNMARK_AHEAD()                                                                             \
    do {                                                                                           \
        unmark_after(b, op, premark_bits);                                                         \
        ahead = kMarksAsRun;                                                                       \
        marks_ok = settled = false;                                                                \
    } while (0)
    // The owed bits of the ops before to_ (all that ran of the pass), and the ops after set theirs.
#define PAY_OWED_TO(to_)                                                                           \
    do {                                                                                           \
        pay_marks(b, owed_from, (to_));                                                            \
        ahead = kMarksAsRun;                                                                       \
        marks_ok = settled = false;                                                                \
    } while (0)
    // At a pass's end its bits are its ops' own: an owing pass's last op is the store that
    // cleared the page.
#define END_AHEAD()                                                                                \
    do {                                                                                           \
        if (ahead != kMarksAsRun) {                                                                \
            if (ahead == kOwing) marks_ok = settled = false;                                       \
            ahead = kMarksAsRun;                                                                   \
        }                                                                                          \
    } while (0)
    // A replay leaving in the block's slot: what `branch` does and its replay left out.
#define ENTER_SLOT()                                                                               \
    do {                                                                                           \
        branch_pc = op[-1].pc;                                                                     \
        g_dirty_ram_insns_run += top - 1;                                                          \
        in_slot = true;                                                                            \
        interp::g_exception_raised = false;                                                        \
        end = op + 1;                                                                              \
    } while (0)
    // One place for every op that leaves: what it needs is all in `op` and the run's state, so
    // the ops keep nothing alive for it.
#define BAIL() goto r_bail
#define R_NEXT()                                                                                   \
    do {                                                                                           \
        const void* const nl = op->r_label;                                                        \
        ++op;                                                                                      \
        goto* nl;                                                                                  \
    } while (0)
#define R_ALU(expr)                                                                                \
    do {                                                                                           \
        const uint32_t x = r[op->rs], y = r[op->rt], sa = op->sa;                                  \
        (void)x;                                                                                   \
        (void)y;                                                                                   \
        (void)sa;                                                                                  \
        r[op->rd] = (expr);                                                                        \
        R_NEXT();                                                                                  \
    } while (0)
#define R_ALUI(expr)                                                                               \
    do {                                                                                           \
        const uint32_t x = r[op->rs], k = op->imm;                                                 \
        (void)x;                                                                                   \
        r[op->rt] = (expr);                                                                        \
        R_NEXT();                                                                                  \
    } while (0)
#define R_LOAD(align, width, extend)                                                               \
    do {                                                                                           \
        address = r[op->rs] + op->imm;                                                             \
        if (!fast_word || (address & (align)) || (address & 0x1F800000u) != 0 ||                   \
            address >= 0xC0000000u)                                                                \
            BAIL();                                                                                \
        uint##width##_t lv;                                                                        \
        std::memcpy(&lv, ram + (address & PSX_RAM_MASK), sizeof lv);                               \
        r[op->rt] = (extend);                                                                      \
        r[0] = 0;                                                                                  \
        R_NEXT();                                                                                  \
    } while (0)
    // A store the steps would note only by clearing the block's own page, which no bit holds.
#define OWED_STORE_CLEARS(address_, align_)                                                        \
    (((address_)&0x1F800000u) == 0 && (address_) < 0xC0000000u &&                                  \
     (((address_)&PSX_RAM_MASK) >> 12) == (b->ram_offset >> 12) &&                                 \
     !(*b->page_word & b->page_bit) &&                                                             \
     code_coherence_store_is_quiet((address_)&PSX_RAM_MASK & ~uint32_t(align_)))
    // A store the loop cannot make quietly goes through the bus with its steps; a noted one
    // that dropped a block ends the run after it, as the steps' store would.
#define R_STORE(align)                                                                             \
    do {                                                                                           \
        address = r[op->rs] + op->imm;                                                             \
        v = r[op->rt];                                                                             \
        if ((address & (align)) || !fast_store) BAIL();                                            \
        g_debug_last_store_pc = op->pc;                                                            \
        if (ahead == kOwing) {                                                                     \
            if (OWED_STORE_CLEARS(address, align)) {                                               \
                if (psx_ram_store_here(address, v, (align) + 1, 0) == 0) BAIL();                   \
                owed_from = op + 1 == ops + b->n_ops ? ops : op + 1;                               \
                R_NEXT();                                                                          \
            }                                                                                      \
            PAY_OWED_TO(op + 1);                                                                   \
        }                                                                                          \
        if (psx_ram_store_here(address, v, (align) + 1, 0)) R_NEXT();                              \
        goto r_store_noted_##align;                                                                \
    } while (0)
    // A store the quiet test refused (`address` and `v` hold it): made with the note code
    // coherence takes, apart from the common store so that it keeps nothing alive there.
#define R_STORE_NOTED(align)                                                                       \
    do {                                                                                           \
        const int made = psx_ram_store_here(address, v, (align) + 1, 1);                           \
        if (made == 1) R_NEXT();                                                                   \
        if (made == 0) BAIL();                                                                     \
        if (made == 3) {                                                                           \
            stretch = ++s_stretches;                                                               \
            if (s_epoch != epoch) {                                                                \
                MATERIALIZE(b->snaps[op->snap + 1]);                                               \
                if (ahead == kPremarked) UNMARK_AHEAD();                                           \
                if (op->flags & kSlot) ENTER_SLOT();                                               \
                goto store_noted;                                                                  \
            }                                                                                      \
        }                                                                                          \
        marks_ok = MARKS_SET();                                                                    \
        settled = marks_ok && tags_ok;                                                             \
        R_NEXT();                                                                                  \
    } while (0)
    // The steps' fold of the batch and the run's cycles so far (and a stall) into the clock at
    // this op, owed (see steps_owed). A fold that would service the devices, or a rest of the run
    // that would not fit the batch the next charge opens (below the deadline and the batch's
    // greatest limit), leaves the replay here.
#define R_FOLD(extra_)                                                                             \
    do {                                                                                           \
        const uint32_t fc = b->snaps[op->snap + 1].cycles;                                         \
        const uint64_t fb = uint64_t(batch) + (fc - run_base) + (extra_);                          \
        const uint32_t rest = run_exit->cycles - fc;                                               \
        if (__atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED) + fb + rest >=                     \
                psx_next_service_cycle ||                                                          \
            rest >= PSX_CYC_BATCH_MAX_LIMIT || fb > 0x7FFFFFFFu)                                   \
            BAIL();                                                                                \
        batch = uint32_t(fb);                                                                      \
        fold_owed = true;                                                                          \
        run_base = fc;                                                                             \
    } while (0)
// Each branch kind goes on to its slot from its own jump: one shared jump would be predicted
// from whichever branch ran last.
#define R_BRANCH(cond)                                                                             \
    do {                                                                                           \
        const uint32_t x = r[op->rs], y = r[op->rt];                                               \
        (void)y;                                                                                   \
        dest = (cond) ? op->imm : op->pc + 8;                                                      \
        R_NEXT();                                                                                  \
    } while (0)

#define REPLAYED_ALU(field_, name_, fmt_, tracked_, value_) REPLAYED_##fmt_(name_, value_)
#define REPLAYED_R(name_, e_)                                                                      \
    r_##name_:                                                                                     \
    R_MARK();                                                                                      \
    R_ALU(e_);
#define REPLAYED_SH REPLAYED_R
#define REPLAYED_SHV REPLAYED_R
#define REPLAYED_IS(name_, e_)                                                                     \
    r_##name_:                                                                                     \
    R_MARK();                                                                                      \
    R_ALUI(e_);
#define REPLAYED_IZ REPLAYED_IS
#define REPLAYED_IU REPLAYED_IS
#define REPLAYED_BRANCH(field_, name_, fmt_, taken_)                                               \
    r_##name_:                                                                                     \
    R_MARK();                                                                                      \
    R_BRANCH(taken_);
    MIPS_INSNS_ALU(REPLAYED_ALU)
    // The multiplier's ready time counts from the clock as the steps up to this op's own
    // issue cycle leave it.
r_MULT : {
    R_MARK();
    const uint32_t x = r[op->rs], y = r[op->rt];
    const int64_t p = int64_t(int32_t(x)) * int64_t(int32_t(y));
    cpu->hi = uint32_t(uint64_t(p) >> 32);
    cpu->lo = uint32_t(p);
    cpu->muldiv_ready_cycle = __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED) + batch +
                              (b->snaps[op->snap + 1].cycles - run_base) +
                              mult_latency(int32_t(x) < 0 ? ~x : x);
    R_NEXT();
}
r_MULTU : {
    R_MARK();
    const uint32_t x = r[op->rs], y = r[op->rt];
    const uint64_t p = uint64_t(x) * y;
    cpu->hi = uint32_t(p >> 32);
    cpu->lo = uint32_t(p);
    cpu->muldiv_ready_cycle = __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED) + batch +
                              (b->snaps[op->snap + 1].cycles - run_base) + mult_latency(x);
    R_NEXT();
}
r_MTHI:
    R_MARK();
    cpu->hi = r[op->rs];
    R_NEXT();
r_MTLO:
    R_MARK();
    cpu->lo = r[op->rs];
    R_NEXT();
r_NOP:
    R_MARK();
    R_NEXT();
r_LB:
r_LBU:
    R_MARK();
    address = r[op->rs] + op->imm;
    if (!fast_byte || (address & 0x1F800000u) != 0 || address > 0xBFFFFFFFu) BAIL();
    R_FOLD(0);
    v = ram[address & PSX_RAM_MASK];
    r[op->rt] = op->kind == kLB ? uint32_t(mips_sext8(v)) : v;
    r[0] = 0;
    R_NEXT();
    // The stall the snapshots took is the one that uses up the credit it absorbs from; any
    // other leaves the replay.
r_MFHI:
r_MFLO : {
    R_MARK();
    const Snap& sk = b->snaps[op->snap];
    const uint64_t now =
        __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED) + batch + ((&sk)[1].cycles - run_base);
    const uint64_t ready = cpu->muldiv_ready_cycle;
    if (ready <= now) {
        if (sk.stall_credit) BAIL();
    } else if (ready - now == 1) {
        if (sk.stall_credit) BAIL();
        cpu->muldiv_ready_cycle--;
    } else {
        const uint64_t gap = ready - now;
        const uint32_t d = gap > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(gap);
        if (d < sk.stall_credit) BAIL();
        R_FOLD(d);
    }
    r[op->rd] = op->kind == kMFHI ? cpu->hi : cpu->lo;
    r[0] = 0;
    R_NEXT();
}
r_LH:
    R_MARK();
    R_LOAD(1, 16, uint32_t(mips_sext16(lv)));
r_LHU:
    R_MARK();
    R_LOAD(1, 16, lv);
r_LW:
    R_MARK();
    R_LOAD(3, 32, lv);
r_SB:
    R_MARK();
    R_STORE(0);
r_SH:
    R_MARK();
    R_STORE(1);
r_SW:
    R_MARK();
    R_STORE(3);
r_store_noted_0:
    R_STORE_NOTED(0);
r_store_noted_1:
    R_STORE_NOTED(1);
r_store_noted_3:
    R_STORE_NOTED(3);
    // A replayed branch or jump only sets `dest`: no call out ran, so no block was dropped since
    // the run began, and what `branch` below does besides is left to where a replay leaves in the
    // slot (ENTER_SLOT) or after it.
    MIPS_INSNS_BRANCH(REPLAYED_BRANCH)
r_J:
    R_MARK();
    dest = op->imm;
    R_NEXT();
r_JR:
    R_MARK();
    dest = r[op->rs];
    if (dest & 3) BAIL();
    R_NEXT();
    // After the block's delay slot, replayed from its branch: at the block's end, the slot done.
r_slot_end:
    g_dirty_ram_insns_run += top + 1; // the block, its slot included
    if (dest != block_pc) {
        END_AHEAD();
        goto r_cross;
    }
    if (run_exit->valid & kExitLoop) goto r_loop_done;
    END_AHEAD();
    if (!(run_exit->valid & kExitSteady)) std::memcpy(credit, run_exit->record, kRecordBytes);
    MATERIALIZE_CLOCK(*run_exit);
    ended_at = run_exit;
    goto r_slot_done;
    // After a run's last op anywhere but the block's slot: the op after it runs with its steps,
    // or the block (one with no branch) has ended.
r_run_end:
    END_AHEAD();
    if (!(run_exit->valid & kExitSteady)) std::memcpy(credit, run_exit->record, kRecordBytes);
    MATERIALIZE_CLOCK(*run_exit);
    if (op->flags & kSlot) {
        // The run ended with the branch: its slot runs with its steps.
        ENTER_SLOT();
        goto* kLabels[op->kind];
    }
    end = ops + top;
    if (op == end) {
        ended_at = run_exit;
        goto leave;
    }
    goto* kLabels[op->kind];
r_bail:
    MATERIALIZE(b->snaps[op->snap]);
    if (op->flags & kSlot)
        ENTER_SLOT();
    else
        end = ops + top;
    if (ahead == kMarksAsRun) goto* kLabels[op->kind];
    if (ahead == kPremarked)
        UNMARK_AHEAD();
    else
        PAY_OWED_TO(op);
    goto* kLabels[op->kind];
    // The divider's ready time is set out of the loop: a division never lies in a timed run.
r_DIV:
r_DIVU:
r_bad:
    std::abort();

l_call:
    if (in_slot) {
        const OpFn fn = op->fn;
        SYNC_OUT();
        if (fn == op_reference) RELEASE();
        fn(cpu, op);
        SYNC_IN();
        goto slot_done;
    }
    if (op + 1 == ops + top) {
        // The last op may call out and run guest code elsewhere: the run is over for this block.
        done = top - 1;
        g_dirty_ram_insns_run += done;
        SYNC_OUT();
        RELEASE();
        const uint32_t last_pc = op->pc;
        result = op->fn(cpu, op);
        SYNC_IN();
        if (g_unsupported_seen) {
            how = PSX_STRAIGHT_UNSUPPORTED;
            out_ran = done;
            goto block_end;
        }
        ++g_dirty_ram_insns_run;
        out_ran = top;
        how = result == 1 ? PSX_STRAIGHT_TRANSFER : PSX_STRAIGHT_SEQUENTIAL;
        out_next = result == 2 ? s_fallback_next : last_pc + 4;
        goto block_end;
    }
    // A plain instruction: it neither sets g_unsupported_seen nor runs guest code elsewhere.
    SYNC_OUT();
    result = op->fn(cpu, op);
    SYNC_IN();
    if (result) goto fault;
    NEXT_MAY_REPLAY();

fault:
    // A guest exception: in a delay slot it stands for the branch.
    if (in_slot) goto slot_done;
    done = uint32_t(op - ops) + 1;
    g_dirty_ram_insns_run += done;
    SYNC_OUT();
    RELEASE();
    how = PSX_STRAIGHT_TRANSFER;
    out_ran = done;
    goto block_end;

slot_done:
    NOTE_TAGS();
    g_dirty_ram_insns_run += 2; // the slot and the branch
    if (interp::g_exception_raised) {
        // The slot's exception stands for the branch: EPC names the branch, CAUSE.BD is set.
        interp::g_exception_raised = false;
        cpu->cop0[MIPS_CP0_EPC] = branch_pc;
        cpu->cop0[MIPS_CP0_CAUSE] |= kCauseBd;
    } else {
        cpu->pc = dest;
        jumped = true;
    }
    // The chain's quiet step, made here (see InterpChain) when the branch went to a block of the
    // same page: no call out and no dropped block since the chain last went quiet in this page,
    // the target neither the return address nor a native entry, the instruction count short of
    // the next poll with the next block run too, and the clock and interrupt state still quiet.
    // With no call out the switches stand as the chain found them (no native counter, catch-up,
    // exact stepping or replay), the clock's batch is the local one, and the page stays dirty:
    // the loop folds the batch and counts the check as the chain's step would, and runs the
    // next block without leaving. A replay never sets in_slot or jumped: a step from a slot that
    // ran with its steps clears them itself.
#define QUIET_STEP()                                                                               \
    do {                                                                                           \
        repeated += top;                                                                           \
        repeat_mark = g_dirty_ram_insns_run;                                                       \
        __atomic_store_n(&psx_cycle_count,                                                         \
                         __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED) + batch,              \
                         __ATOMIC_RELAXED);                                                        \
        batch = limit = left = 0;                                                                  \
        SYNC_OUT();                                                                                \
        psx_check_interrupts_count_quiet();                                                        \
        ++g_interp_block_runs;                                                                     \
        /* The step touches no load-delay record: `clean` and `hot` stand. */                      \
    } while (0)
    // A quiet step to block c_ at dest: the next block's instructions too stay short of the
    // poll, it neither holds the return address nor may it be a native entry.
#define MAY_STEP_TO(c_)                                                                            \
    (repeated + top + (c_)->top_ops <= chain->quiet_left && dest != stop_pc &&                     \
     !(stop_pc != 0 && stop_pc - dest - 4 < 4 * (c_)->top_ops) &&                                  \
     !overlay_loader_is_candidate(dest) && !interp_ld_delay_pending())
#define STEP_TO(c_)                                                                                \
    do {                                                                                           \
        const Block* const sc = (c_);                                                              \
        QUIET_STEP();                                                                              \
        b = sc;                                                                                    \
        block_pc = sc->pc;                                                                         \
        top = sc->top_ops;                                                                         \
        ops = sc->ops;                                                                             \
        op = ops;                                                                                  \
        end = ops + top;                                                                           \
        ENTER();                                                                                   \
    } while (0)
slot_checked:
    if (jumped && chain && !outside && s_epoch == epoch && chain->quiet_pc != 1 &&
        (batch == 0 ||
         (psx_next_service_cycle != 0 && psx_cycle_count + batch < psx_next_service_cycle)) &&
        (irq_quiet || (irq_quiet = psx_check_interrupts_state_quiet(cpu))) &&
        psx_check_interrupts_polls_not_due() &&
        !(g_last_irq_check_cycle == psx_cycle_count + batch &&
          ((g_last_irq_check_pc ^ dest) & kPhysMask) == 0)) {
        if (dest == block_pc) {
            if (repeated + 2 * top <= chain->quiet_left) {
                in_slot = jumped = false;
                QUIET_STEP();
                op = ops;
                end = ops + top;
                // Still settled: no op looked at a map bit or a tag, and a store that cleared
                // bits of this block would have unsettled it, so every bit and tag stands.
                if (!settled) ENTER();
                DISPATCH();
            }
        } else if (((dest ^ block_pc) & kPhysMask & ~0xFFFu) == 0) {
            // Nothing was dropped: the block found stays while this run holds blocks.
            const Block* c = s_table[(dest & kRamOffsetMask) >> 2];
            if (c && c->pc == dest && MAY_STEP_TO(c)) {
                b->links[dest == block_pc + b->bytes] =
                    Link{c, dest, s_epoch, 0, nullptr, 0, stop_pc, g_overlay_entries_gen, 0};
                in_slot = jumped = false;
                STEP_TO(c);
                DISPATCH();
            }
        }
    }
    goto slot_leave;
    // The delay slot ended a replay at the block's end: with no call out since the chain last
    // went quiet, only the clock, the polls' turn, the instruction count and the last full check
    // can have moved, so only they are tested before the quiet step.
#define REPLAY_STEP_ARMED()                                                                        \
    (lb_armed || (chain && irq_quiet && !outside && s_epoch == epoch && chain->quiet_pc != 1))
#define REPLAY_STEP_QUIET(now_)                                                                    \
    (psx_check_interrupts_polls_not_due_after(steps_owed) &&                                       \
     !(g_last_irq_check_cycle == (now_) && ((g_last_irq_check_pc ^ dest) & kPhysMask) == 0))
#define REPLAY_STEP_OPEN(now_, next_) ((next_) != 0 && (now_) < (next_) && REPLAY_STEP_QUIET(now_))
    // Whether a run of `cycles` fits the batch a fold at now_ opens, as its charges need.
#define RUN_FITS_AFTER(cycles_, now_, next_)                                                       \
    ((cycles_) == 0 || (defer_ok && (cycles_) < psx_cyc_batch_limit_at((now_), (next_))))
    // The quiet step from a replay's end, owed (see steps_owed): the run's cycles are in the batch.
#define OWED_STEP()                                                                                \
    do {                                                                                           \
        repeated += top;                                                                           \
        repeat_mark = g_dirty_ram_insns_run;                                                       \
        ++steps_owed;                                                                              \
        fold_owed = true;                                                                          \
    } while (0)
    // A steady run covering the whole block that branched back to it replays its next pass
    // (tags and map bits stand, the latter as the run's stores left them); its record is its
    // first snapshot's, and the run's cycles go with the batch into the quiet step's fold.
    // In a stretch every replay started was found to fit a batch of its own (below its limit,
    // charges deferred): the deadline is all that is left of that test.
r_loop_done:
    cpu->pc = dest;
    if (REPLAY_STEP_ARMED()) {
        const uint32_t rc = run_exit->cycles;
        const uint32_t mc = rc - run_base;
        const uint64_t lb_now = __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED) + batch + mc;
        const uint64_t lb_next = psx_next_service_cycle;
        if ((lb_armed ? lb_now + rc < lb_next
                      : REPLAY_STEP_OPEN(lb_now, lb_next) && RUN_FITS_AFTER(rc, lb_now, lb_next)) &&
            (!lb_armed || REPLAY_STEP_QUIET(lb_now)) && repeated + 2 * top <= chain->quiet_left) {
            batch += mc;
            OWED_STEP();
            if (!lb_armed) {
                stretch = ++s_stretches;
                lb_armed = true;
            }
            // The pass ran: bits set ahead are its ops' own now (owing goes on).
            ahead &= kOwing;
            // A store beside the code cleared the bits the pass's ops set: all set them again
            // now rather than each its own, or none while the store leaves the page clear.
            if (!marks_ok && b->mark_word[0] != &s_never_marked && !(*b->page_word & b->page_bit) &&
                ends_in_store(b)) {
                ahead = kOwing;
                marks_ok = true;
                owed_from = ops;
                settled = tags_ok;
            } else if (!marks_ok && b->mark_word[0] != &s_never_marked) {
                premark_bits[0] = b->mark_mask[0] & ~*b->mark_word[0];
                premark_bits[1] = b->mark_mask[1] & ~*b->mark_word[1];
                *b->mark_word[0] |= premark_bits[0];
                *b->mark_word[1] |= premark_bits[1];
                *b->page_word |= b->page_bit;
                ahead = kPremarked;
                marks_ok = true;
                settled = tags_ok;
            }
            // `end` is set where a replay leaves.
            op = ops;
            run_base = 0;
            goto* kReplay[op->kind];
        }
    }
    END_AHEAD();
    MATERIALIZE_CLOCK(*run_exit);
    ended_at = run_exit;
    goto r_slot_checks;
    // A replay ended in the delay slot of a branch to another block. While its link still holds
    // all it found (no block dropped, no run timed, the same return address), every test of the
    // quiet step and the next run's dispatch that a replay cannot change is already made: the
    // run's cycles go with the batch into the step's fold and the next run replays at once.
r_cross:
    cpu->pc = dest;
    // The run's `clean` and `hot` are left to what reads them: the next run's replay reaches no
    // step before a snapshot sets them, and leaving here sets them from the run's last one.
    if (!(run_exit->valid & kExitSteady)) std::memcpy(credit, run_exit->record, kRecordBytes);
    if (REPLAY_STEP_ARMED()) {
        Link* const b_links = b->links;
        Link& lk = b_links[dest == block_pc + b->bytes];
        const uint32_t mc = run_exit->cycles - run_base;
        const uint64_t lb_now = __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED) + batch + mc;
        const uint64_t lb_next = psx_next_service_cycle;
        const Block* const c = lk.to;
        // A link that passed its tests in this stretch still passes those a replay cannot change,
        // and its run fits a batch of its own but for the deadline.
        const bool in_stretch = lb_armed && lk.stretch == stretch;
        if (lk.pc == dest) {
            if (in_stretch ? lb_now + lk.cycles < lb_next && REPLAY_STEP_QUIET(lb_now)
                           : lk.timed == s_timings && lk.epoch == s_epoch && lk.stop == stop_pc &&
                                 (!ic_on || c->tags_gen == g_psx_icache_gen) &&
                                 lk.entries_gen == g_overlay_entries_gen &&
                                 !interp_ld_delay_pending() && REPLAY_STEP_OPEN(lb_now, lb_next) &&
                                 RUN_FITS_AFTER(lk.cycles, lb_now, lb_next)) {
                if (repeated + top + c->top_ops > chain->quiet_left) goto r_cross_leave;
                batch += mc;
                OWED_STEP();
                b = c;
                block_pc = c->pc;
                top = c->top_ops;
                ops = c->ops;
                op = ops;
                // `end` is set where a replay leaves; `ended_at` stays clear while one runs.
                ENTER_TAGS_PRESENT();
                run_base = 0;
                run_exit = lk.exit;
                if (!in_stretch) {
                    if (!lb_armed) {
                        stretch = ++s_stretches;
                        lb_armed = true;
                    }
                    lk.stretch = stretch;
                }
                // A jump of its own for each of the block's two links: the next block's first op
                // is then the one the same link led to the last time.
                if (&lk == b_links) {
                    asm volatile("# the taken link's jump: kept apart from the other's");
                    goto* kReplay[op->kind];
                }
                goto* kReplay[op->kind];
            }
        }
    }
r_cross_leave:
    MATERIALIZE_CLOCK(*run_exit);
    ended_at = run_exit;
    goto r_slot_checks;
    // A branch to another block of the page goes to the block its link names, and the replay's
    // record (the run's last snapshot) needs no comparison while no run was timed since it was
    // found to be the one the block's first run starts from.
r_slot_done:
    cpu->pc = dest;
r_slot_checks:
    if (dest != block_pc && REPLAY_STEP_ARMED()) {
        const uint64_t lb_now = __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED) + batch;
        const uint64_t lb_next = psx_next_service_cycle;
        if (REPLAY_STEP_OPEN(lb_now, lb_next)) {
            Link& lk = b->links[dest == block_pc + b->bytes];
            const Block* const c = lk.to;
            if (lk.pc == dest && lk.epoch == s_epoch && c && MAY_STEP_TO(c)) {
                lk.stop = stop_pc;
                lk.entries_gen = g_overlay_entries_gen;
                STEP_TO(c);
                ended_at = nullptr;
                if (op->run_len != 0 && tags_ok && !stop) {
                    Snap* const hs = b->snaps + op->snap;
                    if (lk.timed != s_timings) {
                        if (!hs->valid || !same_record(*hs, cpu)) time_run(cpu, op, hs, kReplay);
                        lk.timed = s_timings;
                        lk.exit = hs + op->run_len;
                        lk.cycles = lk.exit->cycles;
                    }
                    const uint32_t rc = lk.cycles;
                    const uint64_t folded = __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED);
                    if (rc == 0 ||
                        (defer_ok && rc < psx_cyc_batch_limit_at(folded, psx_next_service_cycle))) {
                        run_base = 0;
                        run_exit = lk.exit;
                        // The run may have been timed again: every link is tested afresh.
                        stretch = ++s_stretches;
                        lb_armed = true;
                        lk.stretch = stretch;
                        goto* kReplay[op->kind];
                    }
                }
                goto* kLabels[op->kind];
            }
        }
    }
    jumped = true;
    goto slot_checked;
#undef QUIET_STEP
#undef REPLAY_STEP_ARMED
#undef REPLAY_STEP_OPEN
#undef REPLAY_STEP_QUIET
#undef RUN_FITS_AFTER
#undef OWED_STEP
#undef MAY_STEP_TO
#undef STEP_TO
slot_leave:
    SYNC_OUT();
    RELEASE();
    how = PSX_STRAIGHT_TRANSFER;
    out_ran = top;
    goto block_end;

leave:
    if (in_slot) goto slot_done;
    // Sequential: the block ran to its end, or a dropped block or a hook ends the run early.
    done = uint32_t(op - ops);
    if (done == b->n_ops) NOTE_TAGS();
    g_dirty_ram_insns_run += done;
    SYNC_OUT();
    RELEASE();
    how = PSX_STRAIGHT_SEQUENTIAL;
    out_ran = done;
    out_next = block_pc + 4 * done;

block_end:
    // The clock's globals are current and the run no longer reads the block.
    if (!chain) {
        *ran = out_ran;
        *next = out_next;
        return how;
    }
    {
        chain->repeated = repeated;
        chain->repeat_mark = repeat_mark;
        repeated = 0;
        const int go_on = chain->after_run(chain, how, out_ran, out_next);
        if (!go_on) return PSX_CHAIN_FINISHED;
        // Nothing outside the loop ran since the switches were last read: they stand.
        const bool quiet = go_on == PSX_CHAIN_QUIET && !outside;
        if (!quiet) {
            hot = ~0u;
            const RunFlags f = read_flags(cpu);
            if (f.hooks) return PSX_CHAIN_DECLINED;
            APPLY(f);
        }
        const uint32_t pc = chain->pc, lim = chain->limit;
        const Block* found = nullptr;
        if (quiet && pc == block_pc && s_epoch == epoch) {
            // A loop on its own block with nothing but its ops run since it was found: no block
            // was dropped or built, and the executor's state it was found by stands.
            if (top <= lim) {
                found = b;
                ++g_interp_block_runs;
            }
        } else if (s_enabled == 1 && !(pc & 3) && (pc & kPhysMask) < kRamWindow &&
                   !interp::in_delay_region(pc) && s_graveyard.empty()) {
            // find_block's common case inline: the block is there and runs whole.
            const Block* c = s_table[(pc & kRamOffsetMask) >> 2];
            if (c && c->pc == pc && c->top_ops <= lim &&
                !(stop_pc != 0 && stop_pc - pc - 4 < 4 * c->top_ops) &&
                !interp_ld_delay_pending()) {
                found = c;
                ++g_interp_block_runs;
            }
        }
        b = found ? found : find_block(pc, stop_pc, lim);
        if (!b) return PSX_CHAIN_DECLINED;
    }
    ++s_run_depth;
    held = true;
    epoch = s_epoch;
    block_pc = b->pc;
    top = b->top_ops;
    ops = b->ops;
    end = ops + top;
    op = ops;
    in_slot = false;
    jumped = false;
    stop = false;
    outside = false;
    irq_quiet = false;
    out_next = 0;
    LOAD_CLOCK();
    clean = false;
    ended_at = nullptr; // the executor may have run since
    ENTER();
    DISPATCH();
#undef NEXT
#undef NEXT_MAY_REPLAY
#undef DISPATCH
#undef MATERIALIZE
#undef MATERIALIZE_CLOCK
#undef PAY_OWED
#undef BAIL
#undef ENTER_SLOT
#undef UNMARK_AHEAD
#undef PAY_OWED_TO
#undef END_AHEAD
#undef OWED_STORE_CLEARS
#undef R_NEXT
#undef R_ALU
#undef R_ALUI
#undef R_LOAD
#undef R_STORE
#undef R_STORE_NOTED
#undef R_BRANCH
#undef R_MARK
#undef MARK_OP
#undef STEPPED_ALU
#undef STEPPED_R
#undef STEPPED_SH
#undef STEPPED_SHV
#undef STEPPED_IS
#undef STEPPED_IZ
#undef STEPPED_IU
#undef STEPPED_BRANCH
#undef REPLAYED_ALU
#undef REPLAYED_R
#undef REPLAYED_SH
#undef REPLAYED_SHV
#undef REPLAYED_IS
#undef REPLAYED_IZ
#undef REPLAYED_IU
#undef REPLAYED_BRANCH
#undef R_FOLD
#undef ALU
#undef ALUI
#undef BRANCH
#undef MULDIV
#undef STORE
#undef APPLY
#undef SYNC_OUT
#undef LOAD_CLOCK
#undef SYNC_IN
#undef CHARGE
#undef ADVANCE
#undef ABSORB_OR_CHARGE
#undef RETIRE
#undef ISSUE_OP
#undef PROLOGUE_OP
#undef LOAD_ISSUE
#undef MULDIV_STALL
#undef MULDIV_SET
#undef RELEASE
#undef ENTER
#undef MARKS_SET
#undef NOTE_TAGS
}

} // namespace

extern "C" int interp_blocks_enabled(void) {
    if (s_enabled < 0) s_enabled = psx_env_on_unless_zero("PSX_INTERP_BLOCKS");
    return s_enabled;
}

extern "C" int interp_blocks_replay_enabled(void) {
    if (s_replay < 0) s_replay = psx_env_on_unless_zero("PSX_INTERP_REPLAY");
    return s_replay;
}

extern "C" int interp_blocks_chain_enabled(void) {
    if (s_chain < 0) s_chain = psx_env_on_unless_zero("PSX_INTERP_CHAIN");
    return s_chain;
}

extern "C" void interp_blocks_set_enabled(int on) {
    s_enabled = on ? 1 : 0;
    s_replay = s_chain = -1;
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
            if (b->ram_offset < end && ram_offset < b->ram_offset + b->cover) {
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
    const Block* b = next_block(pc, stop, limit);
    if (!b) return -1;
    ++s_run_depth;
    return run_block(cpu, b, stop, nullptr, ran, next);
}

extern "C" int interp_blocks_chain(CPUState* cpu, uint32_t stop, InterpChain* chain) {
    // Whatever ran since the chain last went quiet (the executor, after a decline) was not the
    // chain's own steps: its blocks may not step quietly on what that step found.
    chain->quiet_pc = 1;
    if (!interp_blocks_chain_enabled()) return PSX_CHAIN_DECLINED;
    const Block* b = next_block(chain->pc, stop, chain->limit);
    if (!b) return PSX_CHAIN_DECLINED;
    ++s_run_depth;
    return run_block(cpu, b, stop, chain, nullptr, nullptr);
}
