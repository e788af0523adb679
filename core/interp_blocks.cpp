// The threaded run loop of decoded blocks: one computed-goto function that runs a block's ops
// with or without their timing steps (replay), and steps quietly from block to block (the chain's
// quiet step, links).
#include "core/interp_blocks_internal.h"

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
} // namespace interp_blocks

using namespace interp_blocks;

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
