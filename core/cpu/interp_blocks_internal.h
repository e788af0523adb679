#pragma once
// What the decoded-block files (build, replay timing, run loop) share.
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
// Returns 0: next at pc + 4; 1: next at `pc`; 2: next at BlockLoopState::fallback_next, block ends.
using OpFn = int (*)(CPUState* cpu, const Op* op);

enum OpFlags : uint8_t {
    kClears = 1,
    kWhole = 2, // first op of a timed run covering the whole block
    kSlot = 4,
};

// Kinds the run loop executes itself; the range tests rely on this order.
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

enum Kind : uint8_t {
    kCall, // Op::fn runs it
#define KIND_ENUM(field_, name_, ...) k##name_,
    BLOCK_KINDS(KIND_ENUM)
#undef KIND_ENUM
    kKinds,
    kRunEnd = kKinds,
    kSlotEnd,
};
// clang-format on
static_assert(kSLL == 1 && kLUI + 1 == kMULT && kSW + 1 == kBEQ, "the kinds' ranges hold");

// Catch-up or nested guest code may drop the op's block: handlers copy what they need first.
struct Op {
    OpFn fn;
    uint32_t* mark;
    uint32_t mark_bit;
    uint32_t pc;
    uint32_t word;
    uint32_t imm; // extended immediate or jump target, as the kind reads it
    uint16_t ic;
    uint8_t kind;
    uint8_t rs, rt, rd, sa;
    uint8_t clr[3]; // registers whose load latency this instruction ends
    uint8_t flags;
    uint32_t clr_mask;
    uint16_t snap;
    uint16_t run_len; // at a timed run's first op only
    uint8_t r_next;
    const void* r_label;
};

// The load-delay record: the credits and the four bytes after them.
constexpr size_t kRecordBytes = 37;
static_assert(offsetof(CPUState, ld_pending_credit) - offsetof(CPUState, ld_credit) ==
                  kRecordBytes - 1,
              "the load-delay record is one span");

// A timed run's steps read only the load-delay record and the clock, so they are worked out once
// per entry record and replayed while it matches. The snapshots assume a multiply/divide read's
// stall absorbs the whole credit; one that does not leaves the replay.
enum : uint8_t { kValid = 1, kSteady = 2, kExitSteady = 4, kExitLoop = 8 };
struct Snap {
    uint8_t record[kRecordBytes];
    uint8_t clean; // a retire would change nothing
    uint8_t valid; // steady: the run leaves the record it starts from
    uint8_t stall_credit;
    uint32_t cycles; // stalls not included
    uint32_t hot;
};

struct Block;
// A branch's last destination while the epoch holds; each verdict while its generation holds.
struct Link {
    const Block* to;
    uint32_t pc; // 1: none
    uint32_t epoch;
    uint64_t timed; // the leaving record was `to`'s first run's entry record
    const Snap* exit;
    uint32_t cycles;
    uint32_t stop; // a return address `to`'s words were found not to hold
    uint32_t entries_gen;
    uint64_t stretch;
};

struct Block {
    // All set at entry: the ops need not mark themselves.
    uint32_t* mark_word[2];
    uint32_t mark_mask[2];
    uint32_t pc;
    uint32_t ram_offset;
    uint32_t bytes; // delay slot included
    // Also the word after a trailing load: it decides whether the load's delay is visible.
    uint32_t cover;
    uint32_t top_ops; // delay slots are not counted as steps
    uint32_t n_ops;
    mutable uint32_t tags_gen; // every op's tag was present at this cache generation
    uint32_t* page_word;       // a block lies in one page
    uint32_t page_bit;
    Snap* snaps;
    mutable Link links[2]; // taken, not taken
    Op ops[1];
};
// The switches and the table survive a machine reset (resetting memory flushes the table).
struct BlockLoopState {
    // One switch per speed layer, to pin a fault on one (-1: unread).
    int enabled = -1;
    int replay = -1;
    int chain = -1;
    uint32_t epoch = 0; // moves when a block is dropped
    uint64_t timings = 1;
    // Code coherence's full note may reach anything: it ends a stretch.
    uint64_t stretches = 0;
    uint32_t fallback_next = 0;
    uint32_t run_depth = 0; // blocks are not freed while a run is inside one
    Block** table = nullptr;
    std::vector<Block*> page_blocks[kPages];
    std::vector<Block*> dropped_blocks;
    uint32_t no_mark = 0xFFFFFFFFu; // for a pc outside the map: always set
    uint32_t never_marked = 0;      // for blocks spanning more than two map words
    InterpBlockStats stats{};
};
// A global, not a function-local static, so the loop reaches fields at fixed addresses.
extern BlockLoopState g_block_loop;
__attribute__((always_inline)) inline BlockLoopState& block_loop() {
    return g_block_loop;
}

__attribute__((cold, noinline)) void icache_miss_cold(CPUState* cpu, uint32_t pc);
__attribute__((cold, noinline)) void charge_cold();
// Inline: a loop keeping data beside its code clears the page's bits every pass.
__attribute__((always_inline)) inline void mark_op(const Op* op) {
    *op->mark |= op->mark_bit;
    g_dirty_ram_exec_page_bitmap[(op->pc & kRamOffsetMask) >> 17] |= 1u << ((op->pc >> 12) & 31);
}

__attribute__((always_inline)) inline void prologue(CPUState* cpu, const Op& d) {
    if (!(*d.mark & d.mark_bit)) mark_op(&d);
    if (g_psx_icache_active > 0 && g_psx_icache_tv[d.ic] != d.pc) icache_miss_cold(cpu, d.pc);
}

// psx_cyc_charge_inline(1) without the tests the run's entry already made.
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

int op_reference(CPUState* cpu, const Op* op);

__attribute__((noinline)) void time_run(const CPUState* cpu, const Op* first, Snap* snaps,
                                        const void* const* replay_labels);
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

// The ops after `at` did not run.
__attribute__((cold, noinline)) void unmark_after(const Block* b, const Op* at,
                                                  const uint32_t bits[2]);
__attribute__((cold, noinline)) void pay_marks(const Block* b, const Op* from, const Op* to);

Block* build(uint32_t pc);
void forget(Block* b);
bool table_ready();
// While one is on, the reference executor runs.
bool hooks_on();

} // namespace interp_blocks
#pragma GCC visibility pop
