// The decoded-block loop's state and steps. Every step is inlined into run_block so the state
// lives in registers: nothing may pass its address out of line.
#pragma once
#include "core/cpu/interp_blocks_internal.h"

#pragma GCC visibility push(hidden)
namespace interp_blocks {

#define RUN_STEP __attribute__((always_inline)) inline

// Read again whenever something outside the loop ran.
struct RunFlags {
    bool ic_on;
    bool defer_ok;  // no generated-function body defers charges
    bool fast_word; // word and halfword RAM loads may skip the bus
    bool fast_byte; // no read watch, DMA or poll-proof cycles either
    bool hooks;
    bool fast_store; // only code coherence is left to ask
};

// A store beside the code clears a replayed pass's map bits every pass. kMarkedAtStart sets them
// all as the pass starts (unsetting the unreached if it leaves early); kOwing, for a pass ending
// in a store into its own clear page, sets none, and pays from owed_from only if the replay
// leaves mid-pass or a store elsewhere comes first.
enum : uint8_t { kMarksAsRun, kMarkedAtStart, kOwing };

struct BlockRun {
    CPUState* cpu;
    uint32_t* r;
    uint8_t* credit;
    InterpChain* chain;
    uint32_t stop_pc;
    RunFlags flags;

    const Block* b;
    uint32_t epoch;
    uint32_t block_pc;
    uint32_t top;
    const Op* ops;
    const Op* end;
    const Op* op;
    int how;
    uint32_t out_ran, out_next;

    // The clock's batch while ops run; a charge below `left` only adds.
    uint32_t batch, limit, left;
    bool clean; // a retire changes nothing
    bool stop;  // a block was dropped: end after this op
    bool held;  // counted in run_depth
    bool outside;
    bool irq_quiet;
    bool in_slot;
    bool jumped;
    bool marks_ok;
    bool tags_ok;
    bool settled; // marks_ok && tags_ok
    uint32_t tags_gen;
    uint32_t hot; // registers whose load credit may not be 0
    uint32_t repeated;
    uint64_t repeat_mark;
    uint32_t branch_pc, dest, done, address, v;
    int result;

    const Snap* run_exit;
    uint32_t run_base;    // run_exit's cycles already folded
    const Snap* ended_at; // the record a run just replayed to here left
    bool lb_armed;
    uint64_t stretch;
    // A replay reads the clock only as clock + batch, so its quiet steps and folds wait here
    // until it leaves (pay_owed).
    uint32_t steps_owed;
    bool fold_owed;
    uint8_t ahead;
    uint32_t marked_at_start_bits[2];
    const Op* owed_from;
};

RUN_STEP uint64_t clock_now() {
    return __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED);
}

RUN_STEP void sync_out(const BlockRun& s) {
    __atomic_store_n(&g_psx_cyc_batch, s.batch, __ATOMIC_RELAXED);
    g_psx_cyc_batch_limit = s.limit;
}

RUN_STEP void load_clock(BlockRun& s) {
    s.batch = g_psx_cyc_batch;
    s.limit = g_psx_cyc_batch_limit;
    s.left = s.batch != 0 && s.batch < s.limit ? s.limit - s.batch : 0;
}

// Whatever ran may have cleared map bits, changed tags or dropped a block. The switches stand:
// only the check points between blocks change them.
RUN_STEP void sync_in(BlockRun& s) {
    load_clock(s);
    s.clean = false;
    s.outside = true;
    s.marks_ok = false;
    s.settled = false;
    s.hot = ~0u;
    if (g_psx_icache_gen != s.tags_gen) s.tags_ok = !s.flags.ic_on;
    if (block_loop().epoch != s.epoch) {
        s.stop = true;
        s.end = s.op + 1;
    }
}

RUN_STEP void charge(BlockRun& s, uint32_t n) {
    if (n < s.left) {
        s.left -= n;
        s.batch += n;
        return;
    }
    if (s.batch == 0 && s.flags.defer_ok) {
        const uint32_t cl = psx_cyc_batch_limit_at(clock_now(), psx_next_service_cycle);
        if (n < cl) {
            s.limit = cl;
            s.batch = n;
            s.left = cl - n;
            return;
        }
    }
    sync_out(s);
    psx_cyc_charge(n);
    sync_in(s);
}

RUN_STEP void advance(BlockRun& s, uint32_t n) {
    const uint32_t an = n + s.batch;
    s.batch = s.limit = s.left = 0;
    const uint64_t ac = clock_now() + an;
    __atomic_store_n(&psx_cycle_count, ac, __ATOMIC_RELAXED);
    if (psx_next_service_cycle == 0 || ac >= psx_next_service_cycle) {
        sync_out(s);
        psx_devices_service_to_now();
        sync_in(s);
    }
}

RUN_STEP void absorb_or_charge(BlockRun& s) {
    uint8_t& c = s.credit[s.cpu->ld_absorb_reg];
    if (c)
        --c;
    else
        charge(s, 1);
}

RUN_STEP void retire(BlockRun& s) {
    if (s.clean) return;
    s.clean = s.cpu->ld_pending_reg == PSX_LD_NO_REG;
    s.hot |= 1u << (s.cpu->ld_pending_reg & 31);
    psx_ld_retire(s.cpu, PSX_LD_NO_CANCEL);
}

RUN_STEP void issue_op(BlockRun& s) {
    absorb_or_charge(s);
    const Op* o = s.op;
    if (o->clr_mask & s.hot) {
        s.credit[o->clr[0]] = 0;
        s.credit[o->clr[1]] = 0;
        s.credit[o->clr[2]] = 0;
        s.hot &= ~o->clr_mask;
    }
    retire(s);
}

RUN_STEP void mark_current(const BlockRun& s) {
    *s.op->mark |= s.op->mark_bit;
    *s.b->page_word |= s.b->page_bit;
}

RUN_STEP void prologue_op(BlockRun& s) {
    if (s.settled) return;
    const Op* o = s.op;
    if (!s.marks_ok && !(*o->mark & o->mark_bit)) mark_current(s);
    if (!s.tags_ok && g_psx_icache_tv[o->ic] != o->pc) {
        sync_out(s);
        icache_miss_cold(s.cpu, o->pc);
        sync_in(s);
    }
}

// A replayed op's tags are known present.
RUN_STEP void replay_mark(const BlockRun& s) {
    if (!s.marks_ok && !(*s.op->mark & s.op->mark_bit)) mark_current(s);
}

// As the executor's timed load helpers issue: a load still pending into rt is overtaken.
RUN_STEP void load_issue(BlockRun& s) {
    absorb_or_charge(s);
    CPUState* const cpu = s.cpu;
    if (s.op->rs) s.credit[s.op->rs] = 0;
    if (cpu->ld_pending_reg == PSX_LD_NO_REG) {
        if (!s.clean) {
            s.credit[PSX_LD_NO_REG] = cpu->ld_pending_credit;
            cpu->ld_last_reg = PSX_LD_NO_REG;
        }
    } else {
        s.hot |= 1u << (cpu->ld_pending_reg & 31);
        psx_ld_retire(cpu, s.op->rt);
    }
    s.credit[cpu->ld_absorb_reg] = 0;
    cpu->ld_absorb_reg = 0;
    s.clean = false;
}

// A byte load folds into the clock at once, as the executor's does.
RUN_STEP void ram_load_steps(BlockRun& s, bool byte) {
    load_issue(s);
    s.cpu->ld_pending_credit = 5;
    const uint32_t n = 5 + (s.cpu->ld_last_reg == PSX_LD_NO_REG ? 2 : 0);
    if (byte)
        advance(s, n);
    else
        charge(s, n);
    s.cpu->ld_pending_reg = s.op->rt;
}

RUN_STEP void muldiv_stall(BlockRun& s) {
    const uint64_t now = clock_now() + s.batch;
    const uint64_t ready = s.cpu->muldiv_ready_cycle;
    if (ready <= now) return;
    const uint64_t gap = ready - now;
    const uint32_t d = gap > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(gap);
    if (d == 1) {
        // The read's own issue cycle covers it.
        s.cpu->muldiv_ready_cycle--;
        return;
    }
    uint8_t& c = s.credit[s.cpu->ld_absorb_reg];
    c = d >= c ? 0 : uint8_t(c - d);
    advance(s, d);
}

RUN_STEP void muldiv_set(BlockRun& s, uint32_t cycles) {
    s.cpu->muldiv_ready_cycle = clock_now() + s.batch + cycles;
}

// Once the run no longer reads its block, a call may run guest code that frees blocks.
RUN_STEP void release(BlockRun& s) {
    if (s.held) {
        s.held = false;
        --block_loop().run_depth;
    }
}

RUN_STEP bool marks_set(const Block* b) {
    return (*b->mark_word[0] & b->mark_mask[0]) == b->mark_mask[0] &&
           (*b->mark_word[1] & b->mark_mask[1]) == b->mark_mask[1];
}

RUN_STEP void enter(BlockRun& s) {
    s.marks_ok = marks_set(s.b);
    s.tags_gen = g_psx_icache_gen;
    s.tags_ok = !s.flags.ic_on || s.b->tags_gen == s.tags_gen;
    s.settled = s.marks_ok && s.tags_ok;
}

RUN_STEP void enter_tags_present(BlockRun& s) {
    s.marks_ok = marks_set(s.b);
    s.tags_gen = g_psx_icache_gen;
    s.tags_ok = true;
    s.settled = s.marks_ok;
}

// A run through every op with no tag changed since entry: every fetch hit.
RUN_STEP void note_tags(const BlockRun& s) {
    if (!s.tags_ok && !s.stop && g_psx_icache_gen == s.tags_gen) s.b->tags_gen = s.tags_gen;
}

RUN_STEP void pay_owed(BlockRun& s) {
    if (s.fold_owed) {
        __atomic_store_n(&psx_cycle_count, clock_now() + s.batch, __ATOMIC_RELAXED);
        s.batch = s.limit = s.left = 0;
        s.fold_owed = false;
    }
    s_irq_path_entry += s.steps_owed;
    s_irq_path_fast_none += s.steps_owed;
    __atomic_store_n(&g_irq_fast_maintenance, g_irq_fast_maintenance + s.steps_owed,
                     __ATOMIC_RELAXED);
    block_loop().stats.runs += s.steps_owed;
    s.steps_owed = 0;
}

// Leaves a replay at a snapshot whose load-delay record is in place.
RUN_STEP void materialize_clock(BlockRun& s, const Snap& at) {
    if (s.fold_owed | (s.steps_owed != 0)) pay_owed(s);
    const uint32_t mc = at.cycles - s.run_base;
    if (mc != 0) {
        if (s.batch == 0)
            s.limit = s.left = psx_cyc_batch_limit_at(clock_now(), psx_next_service_cycle);
        s.batch += mc;
        s.left -= mc;
    }
    s.clean = at.clean;
    s.hot = at.hot;
}

RUN_STEP void materialize(BlockRun& s, const Snap& at) {
    std::memcpy(s.credit, at.record, kRecordBytes);
    materialize_clock(s, at);
}

RUN_STEP void unmark_ahead(BlockRun& s) {
    const uint32_t bits[2] = {s.marked_at_start_bits[0], s.marked_at_start_bits[1]};
    unmark_after(s.b, s.op, bits);
    s.ahead = kMarksAsRun;
    s.marks_ok = s.settled = false;
}

RUN_STEP void pay_owed_to(BlockRun& s, const Op* to) {
    pay_marks(s.b, s.owed_from, to);
    s.ahead = kMarksAsRun;
    s.marks_ok = s.settled = false;
}

// An owing pass's last op is the store that cleared the page.
RUN_STEP void end_ahead(BlockRun& s) {
    if (s.ahead == kMarksAsRun) return;
    if (s.ahead == kOwing) s.marks_ok = s.settled = false;
    s.ahead = kMarksAsRun;
}

// What the stepped branch does and its replay left out.
RUN_STEP void enter_slot(BlockRun& s) {
    s.branch_pc = s.op[-1].pc;
    g_dirty_ram_insns_run += s.top - 1;
    s.in_slot = true;
    interp_exec_state()->exception_raised = false;
    s.end = s.op + 1;
}

// A run replays when no tag is to be fetched and its cycles fit the batch (a fold on the way
// checks again).
RUN_STEP bool replay_starts(BlockRun& s, const void* const* replay_labels) {
    const Snap* const was_at = s.ended_at;
    s.ended_at = nullptr;
    s.lb_armed = false;
    const Op* const op = s.op;
    if (op->run_len == 0 || !s.tags_ok || s.stop) return false;
    Snap* const hs = s.b->snaps + op->snap;
    // A steady run that just ended here left the record it starts from.
    if (!(was_at == hs + op->run_len && (hs->valid & kSteady)) &&
        (!hs->valid || !same_record(*hs, s.cpu)))
        time_run(s.cpu, op, hs, replay_labels);
    const uint32_t rc = hs[op->run_len].cycles;
    bool fits = rc == 0 || rc < s.left;
    if (!fits && s.batch == 0 && s.flags.defer_ok)
        fits = rc < psx_cyc_batch_limit_at(clock_now(), psx_next_service_cycle);
    if (!fits) return false;
    s.run_base = 0;
    s.run_exit = hs + op->run_len;
    return true;
}

// A store the bus would only note (watches, traces, code coherence) changes none of the
// switches, the clock or the record; device registers, a pending-cycles flush, a replay or a
// recorder may.
RUN_STEP bool ram_store_only(uint32_t address) {
    return (address & 0x1F800000u) == 0 && address < 0xC0000000u &&
           g_overlay_flush_pending_cycles == nullptr && (g_ls_mode | g_ds_recording) == 0;
}

RUN_STEP bool in_ram_window(uint32_t address) {
    return (address & 0x1F800000u) == 0 && address < 0xC0000000u;
}

template <typename T> RUN_STEP T ram_read(uint32_t address) {
    T value;
    std::memcpy(&value, ram + (address & PSX_RAM_MASK), sizeof value);
    return value;
}

// By the first operand's magnitude (a negative one inverted).
RUN_STEP uint32_t mult_latency(uint32_t magnitude) {
    return psx_mult_latency_u_inline(magnitude);
}

enum StoreEnd : int { kStoreNext, kStoreFault, kStoreNoted };

// A store code coherence notes is made as the bus would, the note (which reads no clock) from
// here.
RUN_STEP StoreEnd stepped_store(BlockRun& s, uint32_t align) {
    prologue_op(s);
    issue_op(s);
    s.address = s.r[s.op->rs] + s.op->imm;
    s.v = s.r[s.op->rt];
    if (s.address & align) return kStoreFault;
    g_debug_last_store_pc = s.op->pc;
    if (s.flags.fast_store) {
        const int made = psx_ram_store_here(s.address, s.v, align + 1, 1);
        if (made == 1) return kStoreNext;
        if (made >= 2) return kStoreNoted;
    }
    sync_out(s);
    const bool ram_only = ram_store_only(s.address);
    CPUState* const cpu = s.cpu;
    if (align == 0)
        cpu->write_byte(s.address, s.v & 0xFF);
    else if (align == 1)
        cpu->write_half(s.address, s.v & 0xFFFF);
    else
        cpu->write_word(s.address, s.v);
    if (ram_only) return kStoreNoted;
    sync_in(s);
    return kStoreNext;
}

// A store the steps would note only by clearing the block's own page, which no bit holds.
RUN_STEP bool owed_store_clears(const BlockRun& s, uint32_t align) {
    const uint32_t address = s.address;
    return in_ram_window(address) && ((address & PSX_RAM_MASK) >> 12) == (s.b->ram_offset >> 12) &&
           !(*s.b->page_word & s.b->page_bit) &&
           code_coherence_store_is_quiet(address & PSX_RAM_MASK & ~align);
}

// kReplayNotedWide's note may have reached anything.
enum ReplayEnd : int { kReplayBail, kReplayNext, kReplayNoted, kReplayNotedWide };

RUN_STEP ReplayEnd replayed_store(BlockRun& s, uint32_t align) {
    s.address = s.r[s.op->rs] + s.op->imm;
    s.v = s.r[s.op->rt];
    if ((s.address & align) || !s.flags.fast_store) return kReplayBail;
    g_debug_last_store_pc = s.op->pc;
    if (s.ahead == kOwing) {
        if (owed_store_clears(s, align)) {
            if (psx_ram_store_here(s.address, s.v, align + 1, 0) == 0) return kReplayBail;
            s.owed_from = s.op + 1 == s.ops + s.b->n_ops ? s.ops : s.op + 1;
            return kReplayNext;
        }
        pay_owed_to(s, s.op + 1);
    }
    if (psx_ram_store_here(s.address, s.v, align + 1, 0)) return kReplayNext;
    return ReplayEnd(psx_ram_store_here(s.address, s.v, align + 1, 1));
}

RUN_STEP bool replayed_load(BlockRun& s, uint8_t kind) {
    s.address = s.r[s.op->rs] + s.op->imm;
    if (!s.flags.fast_word || (s.address & (kind == kLW ? 3 : 1)) || !in_ram_window(s.address))
        return false;
    s.r[s.op->rt] = kind == kLW   ? ram_read<uint32_t>(s.address)
                    : kind == kLH ? uint32_t(mips_sext16(ram_read<uint16_t>(s.address)))
                                  : ram_read<uint16_t>(s.address);
    s.r[0] = 0;
    return true;
}

// A fold inside a replay, owed; the replay leaves instead when the fold would service the
// devices or the rest of the run would not fit the next batch.
RUN_STEP bool replay_fold(BlockRun& s, uint32_t extra) {
    const uint32_t fc = s.b->snaps[s.op->snap + 1].cycles;
    const uint64_t fb = uint64_t(s.batch) + (fc - s.run_base) + extra;
    const uint32_t rest = s.run_exit->cycles - fc;
    if (clock_now() + fb + rest >= psx_next_service_cycle || rest >= PSX_CYC_BATCH_MAX_LIMIT ||
        fb > 0x7FFFFFFFu)
        return false;
    s.batch = uint32_t(fb);
    s.fold_owed = true;
    s.run_base = fc;
    return true;
}

RUN_STEP uint64_t replay_clock(const BlockRun& s) {
    return clock_now() + s.batch + (s.b->snaps[s.op->snap + 1].cycles - s.run_base);
}

// The chain's quiet step, as after_run would make it.
RUN_STEP void quiet_step(BlockRun& s) {
    s.repeated += s.top;
    s.repeat_mark = g_dirty_ram_insns_run;
    __atomic_store_n(&psx_cycle_count, clock_now() + s.batch, __ATOMIC_RELAXED);
    s.batch = s.limit = s.left = 0;
    sync_out(s);
    psx_check_interrupts_count_quiet();
    ++block_loop().stats.runs;
}

RUN_STEP bool may_step_to(const BlockRun& s, const Block* c) {
    return s.repeated + s.top + c->top_ops <= s.chain->quiet_left && s.dest != s.stop_pc &&
           !(s.stop_pc != 0 && s.stop_pc - s.dest - 4 < 4 * c->top_ops) &&
           !g_layer_hooks.overlay.is_candidate(s.dest) && !interp_ld_delay_pending();
}

RUN_STEP void begin_block(BlockRun& s, const Block* c) {
    s.b = c;
    s.block_pc = c->pc;
    s.top = c->top_ops;
    s.ops = c->ops;
    s.op = s.ops;
    s.end = s.ops + s.top;
}

RUN_STEP void step_to(BlockRun& s, const Block* c) {
    quiet_step(s);
    begin_block(s, c);
    enter(s);
}

// With no call out since the chain went quiet, only the clock, the polls' turn, the instruction
// count and the last full check can have moved.
RUN_STEP bool replay_step_armed(const BlockRun& s) {
    return s.lb_armed || (s.chain && s.irq_quiet && !s.outside && block_loop().epoch == s.epoch &&
                          s.chain->quiet_pc != 1);
}

RUN_STEP bool replay_step_quiet(const BlockRun& s, uint64_t now) {
    return psx_check_interrupts_polls_not_due_after(s.steps_owed) &&
           !(psx_irq_last_check()->cycle == now &&
             ((psx_irq_last_check()->pc ^ s.dest) & kPhysMask) == 0);
}

RUN_STEP bool replay_step_open(const BlockRun& s, uint64_t now, uint64_t next) {
    return next != 0 && now < next && replay_step_quiet(s, now);
}

RUN_STEP bool run_fits_after(const BlockRun& s, uint32_t cycles, uint64_t now, uint64_t next) {
    return cycles == 0 || (s.flags.defer_ok && cycles < psx_cyc_batch_limit_at(now, next));
}

RUN_STEP void owed_step(BlockRun& s) {
    s.repeated += s.top;
    s.repeat_mark = g_dirty_ram_insns_run;
    ++s.steps_owed;
    s.fold_owed = true;
}

#undef RUN_STEP

} // namespace interp_blocks
#pragma GCC visibility pop
