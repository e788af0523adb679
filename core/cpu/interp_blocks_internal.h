#pragma once
// What the decoded-block files share. interp_blocks_build.cpp builds and drops blocks,
// interp_blocks_replay.cpp times runs for replay, interp_blocks.cpp runs them.
#include "core/cpu/interp_blocks.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/dma.h"
#include "core/enhancement_hooks.h"
#include "core/cpu/exception_entry.h"
#include "core/cpu/generated_contract.h"
#include "core/cpu/icache.h"
#include "core/cpu/interp_exec.h"
#include "core/cpu/interp_exec_internal.h"
#include "core/cpu/interp_layers.h"
#include "core/cpu/load_delay.h"
#include "core/cpu/load_timing.h"
#include "core/lockstep.h"
#include "core/memory.h"
#include "core/cpu/mips_insn_list.h"
#include "platform/mips_isa.h"
#include "core/ram_store.h"
#include "config/env_switch.h"
#include "core/cpu/unit_latency.h"
#include "core/layer_hooks.h"
#include "trace/trace_hooks.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

// One definition of each in the program: the run loop reads them directly.
#pragma GCC visibility push(hidden)
namespace interp_blocks {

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
// transfer or guest exception, `pc` holds the next address; 2: sequential at
// BlockLoopState::fallback_next (a call came back), the block ends.
using OpFn = int (*)(CPUState* cpu, const Op* op);

enum OpFlags : uint8_t {
    kClears = 1, // clr names registers whose load latency the instruction ends
    kWhole = 2,  // the first op of a timed run through every op of its block
    kSlot = 4,   // the delay slot of the block's branch
};

// The kinds the run loop executes itself (NOP only takes its timing steps), in the order the
// range tests below rely on.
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

// kCall hands the op to its handler (the reference step, calls, instructions that may overflow).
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
    uint32_t epoch; // the loop's epoch when found
    // The loop's timings count when the record the branching run leaves was found to be the one
    // `to`'s first run was timed from (0: not yet): while no run is timed again, it still is, and
    // so are the first run's last snapshot and its cycles.
    uint64_t timed;
    const Snap* exit;
    uint32_t cycles;
    // The return address the destination was last found clear of (`to`'s words hold none), and
    // the overlay entries' generation when it was last found no native entry.
    uint32_t stop;
    uint32_t entries_gen;
    // The replay stretch (see BlockLoopState::stretches) in which every test above last passed (0:
    // none).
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
    uint32_t top_ops; // instructions counted as steps (delay slots are not)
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
// The switches and the table stay across a machine reset (resetting memory flushes the table);
// the counters start again from zero.
struct BlockLoopState {
    // Each speed layer has its own switch so a fault can be pinned on one (-1: not read yet).
    int enabled = -1;
    int replay = -1;
    int chain = -1;
    uint32_t epoch = 0;   // changes whenever a block is dropped
    uint64_t timings = 1; // changes whenever a run's snapshots are worked out again
    // Numbers replay stretches: replays stepping from block to block with nothing run between
    // them but replayed ops, which leave every test of a link but its destination and the clock's
    // as it was. A store that takes code coherence's full note ends a stretch: the note may reach
    // anything.
    uint64_t stretches = 0;
    uint32_t fallback_next = 0;
    uint32_t run_depth = 0;                  // runs inside a block (calls nest them)
    Block** table = nullptr;                 // by RAM word of the entry pc
    std::vector<Block*> page_blocks[kPages]; // every block, by the page it lies in
    std::vector<Block*> dropped_blocks;      // dropped while a run was inside a block
    // The execution-map word of a pc that has no bit there: every bit set, never written.
    uint32_t no_mark = 0xFFFFFFFFu;
    // A word that never has the bits asked for: the ops of a block spanning many words look each.
    uint32_t never_marked = 0;
    InterpBlockStats stats{};
};
// A global rather than a function-local static, so the loop reaches fields at fixed addresses.
extern BlockLoopState g_block_loop;
__attribute__((always_inline)) inline BlockLoopState& block_loop() {
    return g_block_loop;
}

// ---- Per-instruction steps of the handlers the run loop calls ------------------------------

__attribute__((cold, noinline)) void icache_miss_cold(CPUState* cpu, uint32_t pc);
__attribute__((cold, noinline)) void charge_cold();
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

// ---- Shared between the files ----------------------------------------------------------------

// Everything the block path does not decode itself: the reference step, delay slot included.
int op_reference(CPUState* cpu, const Op* op);

// Works a timed run's steps out from the record as it stands (see Snap), and gives its ops their
// replay labels.
__attribute__((noinline)) void time_run(const CPUState* cpu, const Op* first, Snap* snaps,
                                        const void* const* replay_labels);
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

inline bool ends_in_store(const Block* b) {
    const uint8_t k = b->ops[b->n_ops - 1].kind;
    return k == kSB || k == kSH || k == kSW;
}

// A replayed pass that marked its ops ahead leaves the replay at `at`: the bits it set for the
// ops after it, which have not run, are cleared again.
__attribute__((cold, noinline)) void unmark_after(const Block* b, const Op* at,
                                                  const uint32_t bits[2]);
// Sets the execution-map bits of ops [from, to) of block b that a replayed pass ran without.
__attribute__((cold, noinline)) void pay_marks(const Block* b, const Op* from, const Op* to);

// A new block for pc, or null when out of memory.
Block* build(uint32_t pc);
// Drops one block, whatever else covers its words.
void forget(Block* b);
bool table_ready();
// The hooks that watch every instruction or replace its effect; while one is on, the reference
// executor runs.
bool hooks_on();

} // namespace interp_blocks
#pragma GCC visibility pop
