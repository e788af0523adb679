// The threaded run loop of decoded blocks: one computed-goto function that runs a block's ops
// with or without their timing steps (replay), and steps quietly from block to block (the chain's
// quiet step, links).
#include "core/cpu/interp_blocks_internal.h"

namespace interp_blocks {
namespace {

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
    if (block_loop().enabled != 1 || (pc & 3) || (pc & kPhysMask) >= kRamWindow ||
        interp::in_delay_region(pc) || interp_ld_delay_pending() || !table_ready())
        return nullptr;
    if (block_loop().run_depth == 0 && !block_loop().dropped_blocks.empty()) {
        for (Block* dead : block_loop().dropped_blocks)
            std::free(dead);
        block_loop().dropped_blocks.clear();
    }
    Block* b = block_loop().table[(pc & kRamOffsetMask) >> 2];
    if (!b || b->pc != pc) {
        if (b) forget(b); // another alias of the same RAM word: one block per slot
        b = build(pc);
        if (!b) return nullptr;
        block_loop().table[b->ram_offset >> 2] = b;
    }
    if (b->top_ops > limit || (stop != 0 && stop - pc - 4 < 4 * b->top_ops)) return nullptr;
    ++block_loop().stats.runs;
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
    static const void* const kReplay[kKinds + 2] = {&&r_bad, BLOCK_KINDS(REPLAY_LABEL) && r_run_end,
                                                    &&r_slot_end};
#undef STEPPED_LABEL
#undef REPLAY_LABEL
    uint32_t* const r = cpu->gpr;
    uint8_t* const credit = cpu->ld_credit;
    uint32_t epoch = block_loop().epoch;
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
    bool held = true;      // this run counts in block_loop().run_depth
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
    // The replay stretch lb_armed belongs to (see block_loop().stretches).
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
    // - kMarkedAtStart: set at its start (marked_at_start_bits: those it set), since a store beside
    // the code
    //   cleared them on the pass before: a pass that leaves the replay early clears again the
    //   bits of the ops it did not reach.
    // - kOwing: a whole-block loop whose pass ends in a store beside its code, into a page it
    //   left clear: the store would clear every bit the pass set, so the pass sets none, and the
    //   ops it ran since the last such store (from `owed_from`; the pass's first op after the
    //   block's last) get theirs when the replay leaves mid-pass, or before any store that would
    //   not clear them. While the page's bit is clear nothing but the pass's own ops could have
    //   set a bit of it, so the store finds it as the steps' store leaves it.
    enum : uint8_t { kMarksAsRun, kMarkedAtStart, kOwing };
    uint8_t ahead = kMarksAsRun;
    uint32_t marked_at_start_bits[2] = {0, 0};
    const Op* owed_from = nullptr;

    // The steps below are macros, not lambdas: closures that capture the clock's locals by
    // reference keep them in memory, and every op would load and store them through pointers.
    // The dispatch skeleton: the steps, then entry, then the ops' labels by job. Every label ends
    // in a computed goto or in `leave`/`block_end` below.
#include "core/cpu/interp_blocks_loop_steps.inc"
    APPLY(read_flags(cpu));
    LOAD_CLOCK();
    ENTER();
    DISPATCH();

#include "core/cpu/interp_blocks_loop_ops.inc"
#include "core/cpu/interp_blocks_loop_replay.inc"
#include "core/cpu/interp_blocks_loop_links.inc"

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
        if (quiet && pc == block_pc && block_loop().epoch == epoch) {
            // A loop on its own block with nothing but its ops run since it was found: no block
            // was dropped or built, and the executor's state it was found by stands.
            if (top <= lim) {
                found = b;
                ++block_loop().stats.runs;
            }
        } else if (block_loop().enabled == 1 && !(pc & 3) && (pc & kPhysMask) < kRamWindow &&
                   !interp::in_delay_region(pc) && block_loop().dropped_blocks.empty()) {
            // find_block's common case inline: the block is there and runs whole.
            const Block* c = block_loop().table[(pc & kRamOffsetMask) >> 2];
            if (c && c->pc == pc && c->top_ops <= lim &&
                !(stop_pc != 0 && stop_pc - pc - 4 < 4 * c->top_ops) &&
                !interp_ld_delay_pending()) {
                found = c;
                ++block_loop().stats.runs;
            }
        }
        b = found ? found : find_block(pc, stop_pc, lim);
        if (!b) return PSX_CHAIN_DECLINED;
    }
    ++block_loop().run_depth;
    held = true;
    epoch = block_loop().epoch;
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
} // namespace interp_blocks

using namespace interp_blocks;

extern "C" int interp_blocks_run(CPUState* cpu, uint32_t pc, uint32_t stop, uint32_t limit,
                                 uint32_t* ran, uint32_t* next) {
    const Block* b = next_block(pc, stop, limit);
    if (!b) return -1;
    ++block_loop().run_depth;
    return run_block(cpu, b, stop, nullptr, ran, next);
}

extern "C" int interp_blocks_chain(CPUState* cpu, uint32_t stop, InterpChain* chain) {
    // Whatever ran since the chain last went quiet (the executor, after a decline) was not the
    // chain's own steps: its blocks may not step quietly on what that step found.
    chain->quiet_pc = 1;
    if (!interp_blocks_chain_enabled()) return PSX_CHAIN_DECLINED;
    const Block* b = next_block(chain->pc, stop, chain->limit);
    if (!b) return PSX_CHAIN_DECLINED;
    ++block_loop().run_depth;
    return run_block(cpu, b, stop, chain, nullptr, nullptr);
}
