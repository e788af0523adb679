// The decoded blocks' threaded loop: ops with their timing steps, timed runs replayed without
// them, and the quiet steps from block to block. The steps are in interp_blocks_run.h.
#include "core/cpu/interp_blocks_run.h"

namespace interp_blocks {
namespace {

// run_block takes this snapshot on entry and again after a block end that was not quiet. Between
// those points the ops trust it, so code that changes one of these switches has to bring the loop
// back through such a block end.
__attribute__((noinline)) RunFlags read_flags(const CPUState* cpu) {
    // Bitwise on purpose: every switch is read, none decides a branch.
    RunFlags f;
    f.ic_on = g_psx_icache_active > 0;
    f.defer_ok = g_psx_cyc_bb_defer <= 0;
    // With any of these set otherwise, loads go through the psx_cyc_load functions. fast_byte is
    // the narrower flag: it needs fast_word and four more switches idle.
    f.fast_word = (g_ls_mode == 0) & (g_ds_recording == 0) & (g_psx_load_delay == 1);
    f.fast_byte = f.fast_word & (g_ls_replay_active == 0) & (g_ram_read_watch_active == 0) &
                  (g_dma_exec_depth <= 0) & (g_psx_poll_proof == 0);
    f.hooks = hooks_on();
    // Stores may bypass the CPU record's write pointers only while those are the standard
    // functions; a replaced one has to be called.
    f.fast_store = (cpu->write_word == psx_write_word) & (cpu->write_half == psx_write_half) &
                   (cpu->write_byte == psx_write_byte) & (psx_ram_stores_may_be_quiet() != 0);
    return f;
}

// Null where the reference executor must run: it would stop inside the block (the return
// address, the guard's last instructions), or its load delay or region applies. Such runs are
// rare.
__attribute__((noinline)) const Block* find_block(uint32_t pc, uint32_t stop, uint32_t limit) {
    // A debug request may have switched blocks off since the last block.
    if (block_loop().enabled != 1 || (pc & 3) || (pc & kPhysMask) >= kRamWindow ||
        interp::in_delay_region(pc) || interp_ld_delay_pending() || !table_ready())
        return nullptr;
    // At depth 0 no run holds a block. At any other depth a run further up the stack may still be
    // executing one of the dropped blocks, so they wait in the list.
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
    // The subtraction is unsigned and covers the words after the first, up to the delay slot. With
    // 3 top ops at 0x1000, a stop at 0x1004, 0x1008 or 0x100C is refused and 0x1010 is accepted. A
    // stop equal to pc wraps to a huge value and passes. A stop of 0 means there is none.
    if (b->top_ops > limit || (stop != 0 && stop - pc - 4 < 4 * b->top_ops)) return nullptr;
    ++block_loop().stats.runs;
    return b;
}

// The way in from outside, where the hooks have not been looked at yet. run_block tests them
// through its own flags and then calls find_block directly.
const Block* next_block(uint32_t pc, uint32_t stop, uint32_t limit) {
    return hooks_on() ? nullptr : find_block(pc, stop, limit);
}

// find_block's common case, inline: the block is there and runs whole.
inline const Block* found_block(uint32_t pc, uint32_t stop_pc, uint32_t lim) {
    // Null here is not final: run_block asks find_block next, which can build a missing block or
    // free the dropped ones.
    if (block_loop().enabled != 1 || (pc & 3) || (pc & kPhysMask) >= kRamWindow ||
        interp::in_delay_region(pc) || !block_loop().dropped_blocks.empty())
        return nullptr;
    const Block* c = block_loop().table[(pc & kRamOffsetMask) >> 2];
    if (!c || c->pc != pc || c->top_ops > lim ||
        (stop_pc != 0 && stop_pc - pc - 4 < 4 * c->top_ops) || interp_ld_delay_pending())
        return nullptr;
    // Counted here because find_block, which counts its own successes, is not called after this
    // one succeeds.
    ++block_loop().stats.runs;
    return c;
}

// Runs blocks with exactly the steps of the reference executor. Each kind has its own jumps to
// the next op: one shared jump would be predicted from whichever kind ran last.
int run_block(CPUState* cpu, const Block* first, uint32_t stop_pc, InterpChain* chain,
              uint32_t* ran, uint32_t* next) {
#define STEPPED_LABEL(field_, name_, ...) &&l_##name_,
#define REPLAY_LABEL(field_, name_, ...) &&r_##name_,
    // Both tables are indexed by the op's kind, with the call kind first, so their order has to
    // match the kinds' numbering. The `&&` before r_run_end below is the GNU address-of-label
    // operator, not a logical and: the macro list before it ends in a comma. The two extra labels
    // there mark where a timed run stops.
    static const void* const kLabels[kKinds] = {&&l_call, BLOCK_KINDS(STEPPED_LABEL)};
    // The kinds that end runs never replay.
    static const void* const kReplay[kKinds + 2] = {&&r_bad, BLOCK_KINDS(REPLAY_LABEL) && r_run_end,
                                                    &&r_slot_end};
#undef STEPPED_LABEL
#undef REPLAY_LABEL

    BlockRun s{};
    s.cpu = cpu;
    s.r = cpu->gpr;
    s.credit = cpu->ld_credit;
    s.chain = chain;
    s.stop_pc = stop_pc;
    // Goes with the run_depth the caller has just raised. The bottom of the loop sets the same
    // pair again for each further block.
    s.held = true;
    s.hot = ~0u;
    s.ahead = kMarksAsRun;
    // Compared with the live epoch later on: a difference means that some block, perhaps this one,
    // was dropped in the meantime.
    s.epoch = block_loop().epoch;
    begin_block(s, first);
    s.flags = read_flags(cpu);
    // From here on cycles gather in s.batch, and the guest's time is psx_cycle_count + s.batch.
    // Calls that may look at the clock or move it need sync_out first, and sync_in afterwards if
    // the loop is to pick up what they changed.
    load_clock(s);
    enter(s);

// s.end is not always the block's end. A store that changed the epoch and the entry into a delay
// slot both set it to the next op, so that this one test also stops the loop there.
#define NEXT()                                                                                     \
    do {                                                                                           \
        if (__builtin_expect(++s.op == s.end, 0)) goto leave;                                      \
        goto* kLabels[s.op->kind];                                                                 \
    } while (0)
// Asks at the current op whether a timed run can be replayed from it; if not, the op runs with its
// steps.
#define DISPATCH()                                                                                 \
    do {                                                                                           \
        if (replay_starts(s, kReplay)) goto* kReplay[s.op->kind];                                  \
        goto* kLabels[s.op->kind];                                                                 \
    } while (0)
    // After an op that ends a timed run.
#define NEXT_MAY_REPLAY()                                                                          \
    do {                                                                                           \
        if (__builtin_expect(++s.op == s.end, 0)) goto leave;                                      \
        DISPATCH();                                                                                \
    } while (0)
    // time_run gave each op its successor's label, r_run_end or r_slot_end past the run.
#define R_NEXT()                                                                                   \
    do {                                                                                           \
        const void* const nl = s.op->r_label;                                                      \
        ++s.op;                                                                                    \
        goto* nl;                                                                                  \
    } while (0)

    DISPATCH();

    // The operands are read before the issue: its retire may write a register.
#define ALU_KIND(field_, name_, fmt_, tracked_, value_)                                            \
    l_##name_ : {                                                                                  \
        prologue_op(s);                                                                            \
        [[maybe_unused]] const uint32_t x = s.r[s.op->rs], y = s.r[s.op->rt], sa = s.op->sa,       \
                                        k = s.op->imm;                                             \
        issue_op(s);                                                                               \
        s.r[#fmt_[0] == 'I' ? s.op->rt : s.op->rd] = (value_);                                     \
        NEXT();                                                                                    \
    }                                                                                              \
    r_##name_ : {                                                                                  \
        replay_mark(s);                                                                            \
        [[maybe_unused]] const uint32_t x = s.r[s.op->rs], y = s.r[s.op->rt], sa = s.op->sa,       \
                                        k = s.op->imm;                                             \
        s.r[#fmt_[0] == 'I' ? s.op->rt : s.op->rd] = (value_);                                     \
        R_NEXT();                                                                                  \
    }
    MIPS_INSNS_ALU(ALU_KIND)
#undef ALU_KIND

    // A replayed branch only sets `dest`; the rest of `branch` waits for where the replay leaves.
#define BRANCH_KIND(field_, name_, fmt_, taken_)                                                   \
    l_##name_ : {                                                                                  \
        prologue_op(s);                                                                            \
        [[maybe_unused]] const uint32_t x = s.r[s.op->rs], y = s.r[s.op->rt];                      \
        issue_op(s);                                                                               \
        s.dest = (taken_) ? s.op->imm : s.op->pc + 8;                                              \
        goto branch;                                                                               \
    }                                                                                              \
    r_##name_ : {                                                                                  \
        replay_mark(s);                                                                            \
        [[maybe_unused]] const uint32_t x = s.r[s.op->rs], y = s.r[s.op->rt];                      \
        s.dest = (taken_) ? s.op->imm : s.op->pc + 8;                                              \
        R_NEXT();                                                                                  \
    }
    MIPS_INSNS_BRANCH(BRANCH_KIND)
#undef BRANCH_KIND

l_MULT : {
    prologue_op(s);
    const uint32_t x = s.r[s.op->rs], y = s.r[s.op->rt];
    issue_op(s);
    const int64_t p = int64_t(int32_t(x)) * int64_t(int32_t(y));
    cpu->hi = uint32_t(uint64_t(p) >> 32);
    cpu->lo = uint32_t(p);
    // The latency follows the size of the first operand. A negative one is complemented first, so
    // 0xFFFFFFFF is timed like 0. MULTU passes its operand as it is.
    muldiv_set(s, mult_latency(int32_t(x) < 0 ? ~x : x));
    NEXT();
}
l_MULTU : {
    prologue_op(s);
    const uint32_t x = s.r[s.op->rs], y = s.r[s.op->rt];
    issue_op(s);
    const uint64_t p = uint64_t(x) * y;
    cpu->hi = uint32_t(p >> 32);
    cpu->lo = uint32_t(p);
    muldiv_set(s, mult_latency(x));
    NEXT();
}
    // The divider's ready time is set from the whole clock: the batch goes back first.
l_DIV : {
    prologue_op(s);
    const uint32_t x = s.r[s.op->rs], y = s.r[s.op->rt];
    issue_op(s);
    sync_out(s);
    psx_gen_div(cpu, x, y);
    NEXT_MAY_REPLAY();
}
l_DIVU : {
    prologue_op(s);
    const uint32_t x = s.r[s.op->rs], y = s.r[s.op->rt];
    issue_op(s);
    sync_out(s);
    psx_gen_divu(cpu, x, y);
    NEXT_MAY_REPLAY();
}
l_MFHI:
    prologue_op(s);
    issue_op(s);
    // The stall comes after the issue and before HI is read, so the wait is charged to this op.
    muldiv_stall(s);
    s.r[s.op->rd] = cpu->hi;
    // rd may name register 0. The write is made without a test and zero is put back afterwards;
    // the loads do the same with rt.
    s.r[0] = 0;
    NEXT_MAY_REPLAY();
l_MFLO:
    prologue_op(s);
    issue_op(s);
    muldiv_stall(s);
    s.r[s.op->rd] = cpu->lo;
    s.r[0] = 0;
    NEXT_MAY_REPLAY();
l_MTHI : {
    prologue_op(s);
    const uint32_t x = s.r[s.op->rs];
    issue_op(s);
    cpu->hi = x;
    NEXT();
}
l_MTLO : {
    prologue_op(s);
    const uint32_t x = s.r[s.op->rs];
    issue_op(s);
    cpu->lo = x;
    NEXT();
}
l_NOP:
    prologue_op(s);
    issue_op(s);
    NEXT();

l_LB:
l_LBU:
    prologue_op(s);
    s.address = s.r[s.op->rs] + s.op->imm;
    // The test lets through the first 8 MiB of each 512 MiB segment below 0xC0000000: 0x80012345
    // passes, 0x1F801070 has masked bits set and fails, and 0xFFFE0130 is above the limit. What
    // fails takes the full load path with the clock handed over.
    if (s.flags.fast_byte && (s.address & 0x1F800000u) == 0 && s.address <= 0xBFFFFFFFu) {
        ram_load_steps(s, true);
        s.v = ram[s.address & PSX_RAM_MASK];
    } else {
        sync_out(s);
        s.v = psx_cyc_load_byte(cpu, s.address, s.op->rt, 1u << s.op->rs);
        sync_in(s);
    }
    s.r[s.op->rt] = s.op->kind == kLB ? uint32_t(mips_sext8(s.v)) : s.v & 0xFF;
    s.r[0] = 0;
    NEXT_MAY_REPLAY();
l_LH:
l_LHU:
    prologue_op(s);
    s.address = s.r[s.op->rs] + s.op->imm;
    // Alignment is tested after the prologue but before any load step, so a faulting load leaves
    // rt unwritten.
    if (s.address & 1) goto load_fault;
    if (s.flags.fast_word && in_ram_window(s.address)) {
        ram_load_steps(s, false);
        s.v = ram_read<uint16_t>(s.address);
    } else {
        sync_out(s);
        s.v = psx_cyc_load_half(cpu, s.address, s.op->rt, 1u << s.op->rs) & 0xFFFF;
        sync_in(s);
    }
    s.r[s.op->rt] = s.op->kind == kLH ? uint32_t(mips_sext16(s.v)) : s.v;
    s.r[0] = 0;
    NEXT();
l_LW:
    prologue_op(s);
    s.address = s.r[s.op->rs] + s.op->imm;
    if (s.address & 3) goto load_fault;
    if (s.flags.fast_word && in_ram_window(s.address)) {
        ram_load_steps(s, false);
        s.v = ram_read<uint32_t>(s.address);
    } else {
        sync_out(s);
        s.v = psx_cyc_load_word(cpu, s.address, s.op->rt, 1u << s.op->rs);
        sync_in(s);
    }
    s.r[s.op->rt] = s.v;
    s.r[0] = 0;
    NEXT();
load_fault:
    // A misaligned load still issues, with its base register as the source, before the exception
    // is raised. The clock goes back first because both calls work on the CPU record.
    sync_out(s);
    psx_ld_issue(cpu, 1u << s.op->rs, PSX_LD_NO_CANCEL);
    interp::address_error(cpu, s.op->pc, s.address, MIPS_EXC_ADEL);
    sync_in(s);
    goto fault;

l_SB:
    // The second argument is the alignment mask, the access size less one: 0, 1 and 3 for byte,
    // halfword and word.
    s.result = stepped_store(s, 0);
    if (s.result == kStoreNext) NEXT();
    goto store_other;
l_SH:
    s.result = stepped_store(s, 1);
    if (s.result == kStoreNext) NEXT();
    goto store_other;
l_SW:
    s.result = stepped_store(s, 3);
    if (s.result == kStoreNext) NEXT();
store_other:
    if (s.result == kStoreFault) {
        interp::address_error(cpu, s.op->pc, s.address, MIPS_EXC_ADES);
        goto fault;
    }
store_noted:
    // Only RAM and its notes changed: a block may be dropped, the page's map bits cleared.
    if (block_loop().epoch != s.epoch) {
        // The store may have changed words that this block was decoded from. Ending the run right
        // behind it means that the following ops are looked up again instead of being taken from
        // stale decoding.
        s.stop = true;
        s.end = s.op + 1;
    }
    // The store may have cleared this block's own bits, so the shortcut for a settled block has to
    // be worked out again.
    s.marks_ok = marks_set(s.b);
    s.settled = s.marks_ok && s.tags_ok;
    NEXT();

l_J:
    prologue_op(s);
    issue_op(s);
    s.dest = s.op->imm;
    goto branch;
l_JR : {
    prologue_op(s);
    const uint32_t x = s.r[s.op->rs];
    issue_op(s);
    // A misaligned target raises the error at the jump itself, and its delay slot does not run.
    if (x & 3) {
        interp::address_error(cpu, s.op->pc, x, MIPS_EXC_ADEL);
        goto fault;
    }
    s.dest = x;
    goto branch;
}

branch:
    // dest is already decided: the target, or pc + 8 for a branch not taken, so one at 0x80010000
    // goes on at 0x80010008. The slot may overwrite the registers that the branch tested, hence
    // the decision before it runs.
    s.branch_pc = s.op->pc;
    // Counts the ops before the branch. The branch and its slot are added once the slot has run.
    g_dirty_ram_insns_run += s.top - 1;
    if (__builtin_expect(block_loop().epoch != s.epoch, 0)) {
        // A catch-up in the branch's own cycles dropped a block: the slot may have changed.
        sync_out(s);
        release(s);
        if (interp::delay_slot_from_ram(cpu, s.branch_pc, s.dest)) cpu->pc = s.dest;
        ++g_dirty_ram_insns_run;
        s.how = PSX_STRAIGHT_TRANSFER;
        s.out_ran = s.top;
        goto block_end;
    }
    s.in_slot = true;
    // Cleared here so that slot_done can tell an exception of the slot from an older one.
    interp_exec_state()->exception_raised = false;
    ++s.op;
    // One op past the slot: its NEXT finds the end and goes to leave, which sends a slot on to
    // slot_done.
    s.end = s.op + 1;
    goto* kLabels[s.op->kind];

l_call:
    if (s.in_slot) {
        const OpFn fn = s.op->fn;
        sync_out(s);
        if (fn == op_reference) release(s);
        fn(cpu, s.op);
        sync_in(s);
        goto slot_done;
    }
    if (s.op + 1 == s.ops + s.top) {
        // The last op may run guest code elsewhere.
        s.done = s.top - 1;
        g_dirty_ram_insns_run += s.done;
        sync_out(s);
        release(s);
        // Read before the call. The hold is released by then, and guest code run by the op may
        // start other runs that free dropped blocks, this one possibly among them.
        const uint32_t last_pc = s.op->pc;
        s.result = s.op->fn(cpu, s.op);
        sync_in(s);
        // An unsupported op is not counted as run: out_ran stops at the ops before it.
        if (interp_exec_state()->unsupported_seen) {
            s.how = PSX_STRAIGHT_UNSUPPORTED;
            s.out_ran = s.done;
            goto block_end;
        }
        ++g_dirty_ram_insns_run;
        s.out_ran = s.top;
        // A result of 1 means the op set the pc itself, 2 that execution goes on at fallback_next,
        // and anything else that it goes on at the next word.
        s.how = s.result == 1 ? PSX_STRAIGHT_TRANSFER : PSX_STRAIGHT_SEQUENTIAL;
        s.out_next = s.result == 2 ? block_loop().fallback_next : last_pc + 4;
        goto block_end;
    }
    sync_out(s);
    s.result = s.op->fn(cpu, s.op);
    sync_in(s);
    // In the middle of a block any nonzero result ends the run the way a fault does.
    if (s.result) goto fault;
    NEXT_MAY_REPLAY();

fault:
    if (s.in_slot) goto slot_done;
    // The faulting op counts as run, hence the 1: a fault in the third op gives 3.
    s.done = uint32_t(s.op - s.ops) + 1;
    g_dirty_ram_insns_run += s.done;
    sync_out(s);
    release(s);
    s.how = PSX_STRAIGHT_TRANSFER;
    s.out_ran = s.done;
    goto block_end;

r_MULT : {
    replay_mark(s);
    const uint32_t x = s.r[s.op->rs], y = s.r[s.op->rt];
    const int64_t p = int64_t(int32_t(x)) * int64_t(int32_t(y));
    cpu->hi = uint32_t(uint64_t(p) >> 32);
    cpu->lo = uint32_t(p);
    // A replay does not advance the batch op by op, so the ready time is taken from replay_clock,
    // the time at this point of the run.
    cpu->muldiv_ready_cycle = replay_clock(s) + mult_latency(int32_t(x) < 0 ? ~x : x);
    R_NEXT();
}
r_MULTU : {
    replay_mark(s);
    const uint32_t x = s.r[s.op->rs], y = s.r[s.op->rt];
    const uint64_t p = uint64_t(x) * y;
    cpu->hi = uint32_t(p >> 32);
    cpu->lo = uint32_t(p);
    cpu->muldiv_ready_cycle = replay_clock(s) + mult_latency(x);
    R_NEXT();
}
r_MTHI:
    replay_mark(s);
    cpu->hi = s.r[s.op->rs];
    R_NEXT();
r_MTLO:
    replay_mark(s);
    cpu->lo = s.r[s.op->rs];
    R_NEXT();
r_NOP:
    replay_mark(s);
    R_NEXT();
r_LB:
r_LBU:
    replay_mark(s);
    s.address = s.r[s.op->rs] + s.op->imm;
    // The same test as in the stepped load. A replay has no slow path of its own: it bails out,
    // and the op starts over with its steps.
    if (!s.flags.fast_byte || (s.address & 0x1F800000u) != 0 || s.address > 0xBFFFFFFFu)
        goto r_bail;
    if (!replay_fold(s, 0)) goto r_bail;
    s.v = ram[s.address & PSX_RAM_MASK];
    s.r[s.op->rt] = s.op->kind == kLB ? uint32_t(mips_sext8(s.v)) : s.v;
    s.r[0] = 0;
    R_NEXT();
    // Only the stall the snapshots assumed (the one that uses up the credit) stays replayed.
r_MFHI:
r_MFLO : {
    replay_mark(s);
    const Snap& sk = s.b->snaps[s.op->snap];
    const uint64_t now = replay_clock(s);
    const uint64_t ready = cpu->muldiv_ready_cycle;
    // HI and LO are ready, so there is no stall; a run timed with one does not fit and is left.
    if (ready <= now) {
        if (sk.stall_credit) goto r_bail;
    } else if (ready - now == 1) {
        if (sk.stall_credit) goto r_bail;
        // A gap of one cycle is not charged. The ready time is moved back instead: ready 101 at
        // time 100 becomes 100.
        cpu->muldiv_ready_cycle--;
    } else {
        const uint64_t gap = ready - now;
        const uint32_t d = gap > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(gap);
        // A gap of two or more is folded into the run, provided it covers the credit that the
        // timing assumed. With a stall_credit of 3, a gap of 5 is folded and a gap of 2 bails out.
        if (d < sk.stall_credit || !replay_fold(s, d)) goto r_bail;
    }
    s.r[s.op->rd] = s.op->kind == kMFHI ? cpu->hi : cpu->lo;
    s.r[0] = 0;
    R_NEXT();
}
r_LH:
    replay_mark(s);
    if (!replayed_load(s, kLH)) goto r_bail;
    R_NEXT();
r_LHU:
    replay_mark(s);
    if (!replayed_load(s, kLHU)) goto r_bail;
    R_NEXT();
r_LW:
    replay_mark(s);
    if (!replayed_load(s, kLW)) goto r_bail;
    R_NEXT();
r_SB:
    replay_mark(s);
    s.result = replayed_store(s, 0);
    if (s.result == kReplayNext) R_NEXT();
    goto r_store_other;
r_SH:
    replay_mark(s);
    s.result = replayed_store(s, 1);
    if (s.result == kReplayNext) R_NEXT();
    goto r_store_other;
r_SW:
    replay_mark(s);
    s.result = replayed_store(s, 3);
    if (s.result == kReplayNext) R_NEXT();
r_store_other:
    if (s.result == kReplayBail) goto r_bail;
    if (s.result == kReplayNotedWide) {
        // A new stretch number makes the numbers stored in the links stale, so the next step over
        // a link goes through its full test again.
        s.stretch = ++block_loop().stretches;
        if (block_loop().epoch != s.epoch) {
            // The store has already happened, so the state is rebuilt from the snapshot behind it,
            // not from its own. After that the stepped path's handling of a changed epoch can take
            // over.
            materialize(s, s.b->snaps[s.op->snap + 1]);
            if (s.ahead == kMarkedAtStart) unmark_ahead(s);
            if (s.op->flags & kSlot) enter_slot(s);
            goto store_noted;
        }
    }
    s.marks_ok = marks_set(s.b);
    s.settled = s.marks_ok && s.tags_ok;
    R_NEXT();
r_J:
    replay_mark(s);
    s.dest = s.op->imm;
    R_NEXT();
r_JR:
    replay_mark(s);
    s.dest = s.r[s.op->rs];
    // The replay raises no errors: the jump runs again with its steps and reports the bad target
    // there.
    if (s.dest & 3) goto r_bail;
    R_NEXT();
r_slot_end:
    g_dirty_ram_insns_run += s.top + 1; // the block, its slot included
    // A target other than the block's own start goes by way of a link. A branch back to the start
    // goes to r_loop_done if the run's exit is marked as a loop; otherwise the state is written
    // out and the ordinary checks decide.
    if (s.dest != s.block_pc) {
        end_ahead(s);
        goto r_cross;
    }
    if (s.run_exit->valid & kExitLoop) goto r_loop_done;
    end_ahead(s);
    if (!(s.run_exit->valid & kExitSteady)) std::memcpy(s.credit, s.run_exit->record, kRecordBytes);
    // The exit snapshot gives back what the replay did not keep up to date: the load credits just
    // above, unless the exit is steady, and then the clock.
    materialize_clock(s, *s.run_exit);
    s.ended_at = s.run_exit;
    goto r_slot_done;
r_run_end:
    end_ahead(s);
    if (!(s.run_exit->valid & kExitSteady)) std::memcpy(s.credit, s.run_exit->record, kRecordBytes);
    materialize_clock(s, *s.run_exit);
    if (s.op->flags & kSlot) {
        enter_slot(s);
        goto* kLabels[s.op->kind];
    }
    // A replay follows labels and ignores s.end, so the end has to be set again before stepped ops
    // use it. The run may also have stopped right at the block's last op, which is what the next
    // test looks for.
    s.end = s.ops + s.top;
    if (s.op == s.end) {
        s.ended_at = s.run_exit;
        goto leave;
    }
    goto* kLabels[s.op->kind];
    // The op runs again with its steps: it may fault, call out or need what a replay lacks.
r_bail:
    // An op's own snapshot is the state before it and the following one the state after it.
    // Rebuilding from its own lets the op run again as if the replay had stopped just short of it.
    materialize(s, s.b->snaps[s.op->snap]);
    if (s.op->flags & kSlot)
        enter_slot(s);
    else
        s.end = s.ops + s.top;
    // Marks may have been set for the whole block in advance, in which case those not yet earned
    // are taken back, or put off, in which case they are paid up to this op.
    if (s.ahead == kMarkedAtStart)
        unmark_ahead(s);
    else if (s.ahead == kOwing)
        pay_owed_to(s, s.op);
    goto* kLabels[s.op->kind];
    // The divider's ready time is set out of the loop: a division never lies in a timed run.
r_DIV:
r_DIVU:
r_bad:
    std::abort();

slot_done:
    note_tags(s);
    g_dirty_ram_insns_run += 2; // the slot and the branch
    if (interp_exec_state()->exception_raised) {
        interp_exec_state()->exception_raised = false;
        // An exception in the slot is recorded against the branch, with the delay bit set in
        // Cause, so that returning to EPC runs the branch again. pc is left alone and dest is
        // dropped.
        cpu->cop0[MIPS_CP0_EPC] = s.branch_pc;
        cpu->cop0[MIPS_CP0_CAUSE] |= kCauseBd;
    } else {
        cpu->pc = s.dest;
        s.jumped = true;
    }
    // The chain's quiet step, taken here for a branch within the page when nothing outside the
    // loop ran: the switches then stand as the chain found them and the page stays dirty.
slot_checked:
    // Every condition has to hold, or the chain gets control. The pending cycles must stay short
    // of the next service: at cycle 1000 with a batch of 20, a service due at 1020 already ends
    // the quiet stepping. The interrupt state is asked once and remembered in irq_quiet. An
    // interrupt check already made at this very cycle and target also sends control back to the
    // chain.
    if (s.jumped && chain && !s.outside && block_loop().epoch == s.epoch && chain->quiet_pc != 1 &&
        (s.batch == 0 ||
         (psx_next_service_cycle != 0 && psx_cycle_count + s.batch < psx_next_service_cycle)) &&
        (s.irq_quiet || (s.irq_quiet = psx_check_interrupts_state_quiet(cpu))) &&
        psx_check_interrupts_polls_not_due() &&
        !(psx_irq_last_check()->cycle == psx_cycle_count + s.batch &&
          ((psx_irq_last_check()->pc ^ s.dest) & kPhysMask) == 0)) {
        if (s.dest == s.block_pc) {
            // Twice the length, because the pass just finished is not in `repeated` yet and the
            // next one has to fit whole. With 5 ops, 10 repeated and 20 left the step is taken;
            // with 15 repeated it is not.
            if (s.repeated + 2 * s.top <= chain->quiet_left) {
                s.in_slot = s.jumped = false;
                quiet_step(s);
                s.op = s.ops;
                s.end = s.ops + s.top;
                // A store that cleared this block's bits would have unsettled it.
                if (!s.settled) enter(s);
                DISPATCH();
            }
        } else if (((s.dest ^ s.block_pc) & kPhysMask & ~0xFFFu) == 0) {
            // Just a look into the table, within the same 4 KiB page. A target with no block yet
            // leaves the loop, and building it is left to find_block.
            const Block* c = block_loop().table[(s.dest & kRamOffsetMask) >> 2];
            if (c && c->pc == s.dest && may_step_to(s, c)) {
                // Link 1 is for a target directly behind the block, link 0 for any other. The
                // timing fields start empty and are filled in when the checks after a slot first
                // time the run.
                s.b->links[s.dest == s.block_pc + s.b->bytes] =
                    Link{c, s.dest,  block_loop().epoch,    0, nullptr,
                         0, stop_pc, g_overlay_entries_gen, 0};
                s.in_slot = s.jumped = false;
                step_to(s, c);
                DISPATCH();
            }
        }
    }
    goto slot_leave;
    // A steady whole-block loop replays its next pass from the same record. Within a stretch
    // every run already fitted a batch of its own: only the deadline is left to test.
r_loop_done:
    cpu->pc = s.dest;
    if (replay_step_armed(s)) {
        const uint32_t rc = s.run_exit->cycles;
        // The part of the run's cycles that is not in the batch yet. run_base goes back to 0
        // whenever a run starts from its beginning.
        const uint32_t mc = rc - s.run_base;
        const uint64_t now = clock_now() + s.batch + mc;
        const uint64_t next_service = psx_next_service_cycle;
        // The first pass has to pass every test; once armed, the deadline and the quiet check are
        // enough. For an armed loop at time 1000 with a run of 30 cycles, a service at 1030 stops
        // it and one at 1031 does not.
        if ((s.lb_armed ? now + rc < next_service
                        : replay_step_open(s, now, next_service) &&
                              run_fits_after(s, rc, now, next_service)) &&
            (!s.lb_armed || replay_step_quiet(s, now)) &&
            s.repeated + 2 * s.top <= chain->quiet_left) {
            s.batch += mc;
            owed_step(s);
            if (!s.lb_armed) {
                s.stretch = ++block_loop().stretches;
                s.lb_armed = true;
            }
            // The finished pass ran every op, so marks set ahead at its start are now earned and
            // need no undoing. Marks still owed stay owed.
            s.ahead &= kOwing;
            const Block* const b = s.b;
            // Two ways to replay a block whose marks are missing. If its page is still clean and
            // it ends in a store, the marks are put off and owed from the first op. Otherwise they
            // are all set now.
            if (!s.marks_ok && b->mark_word[0] != &block_loop().never_marked &&
                !(*b->page_word & b->page_bit) && ends_in_store(b)) {
                s.ahead = kOwing;
                s.marks_ok = true;
                s.owed_from = s.ops;
                s.settled = s.tags_ok;
            } else if (!s.marks_ok && b->mark_word[0] != &block_loop().never_marked) {
                // Remembers just the bits that were clear before, so that undoing them does not
                // remove marks set by someone else: with mask 0xF0 over 0x30, the remembered bits
                // are 0xC0.
                s.marked_at_start_bits[0] = b->mark_mask[0] & ~*b->mark_word[0];
                s.marked_at_start_bits[1] = b->mark_mask[1] & ~*b->mark_word[1];
                *b->mark_word[0] |= s.marked_at_start_bits[0];
                *b->mark_word[1] |= s.marked_at_start_bits[1];
                *b->page_word |= b->page_bit;
                s.ahead = kMarkedAtStart;
                s.marks_ok = true;
                s.settled = s.tags_ok;
            }
            s.op = s.ops;
            s.run_base = 0;
            goto* kReplay[s.op->kind];
        }
    }
    end_ahead(s);
    materialize_clock(s, *s.run_exit);
    s.ended_at = s.run_exit;
    goto r_slot_checks;
    // To another block: while the link holds what it found (no block dropped, no run timed, the
    // same return address), the next run replays at once.
r_cross:
    cpu->pc = s.dest;
    // `clean` and `hot` wait: a snapshot sets them before any step reads them.
    if (!(s.run_exit->valid & kExitSteady)) std::memcpy(s.credit, s.run_exit->record, kRecordBytes);
    if (replay_step_armed(s)) {
        Link* const b_links = s.b->links;
        Link& lk = b_links[s.dest == s.block_pc + s.b->bytes];
        const uint32_t mc = s.run_exit->cycles - s.run_base;
        const uint64_t now = clock_now() + s.batch + mc;
        const uint64_t next_service = psx_next_service_cycle;
        const Block* const c = lk.to;
        // A link already tested in this stretch needs just the deadline and the quiet check. Any
        // other has to match on everything its timing relied on: timings, epoch, stop address,
        // cache tags and overlay entries.
        const bool in_stretch = s.lb_armed && lk.stretch == s.stretch;
        if (lk.pc == s.dest) {
            if (in_stretch
                    ? now + lk.cycles < next_service && replay_step_quiet(s, now)
                    : lk.timed == block_loop().timings && lk.epoch == block_loop().epoch &&
                          lk.stop == stop_pc &&
                          (!s.flags.ic_on || c->tags_gen == g_psx_icache_gen) &&
                          lk.entries_gen == g_overlay_entries_gen && !interp_ld_delay_pending() &&
                          replay_step_open(s, now, next_service) &&
                          run_fits_after(s, lk.cycles, now, next_service)) {
                // The block just finished and the next one both have to fit into what is left of
                // the quiet budget.
                if (s.repeated + s.top + c->top_ops > chain->quiet_left) goto r_cross_leave;
                s.batch += mc;
                owed_step(s);
                begin_block(s, c);
                enter_tags_present(s);
                s.run_base = 0;
                s.run_exit = lk.exit;
                if (!in_stretch) {
                    if (!s.lb_armed) {
                        s.stretch = ++block_loop().stretches;
                        s.lb_armed = true;
                    }
                    lk.stretch = s.stretch;
                }
                // One jump per link, so each is predicted from its own last target.
                if (&lk == b_links) {
                    asm volatile("# the taken link's jump: kept apart from the other's");
                    goto* kReplay[s.op->kind];
                }
                goto* kReplay[s.op->kind];
            }
        }
    }
r_cross_leave:
    materialize_clock(s, *s.run_exit);
    s.ended_at = s.run_exit;
    goto r_slot_checks;
    // The record needs no comparison while no run was timed since the link found it.
r_slot_done:
    cpu->pc = s.dest;
r_slot_checks:
    // The slower way over a link, taken when the replay could not cross at once. It brings the
    // link up to date, so that the next crossing can pass the quick test.
    if (s.dest != s.block_pc && replay_step_armed(s)) {
        const uint64_t now = clock_now() + s.batch;
        if (replay_step_open(s, now, psx_next_service_cycle)) {
            Link& lk = s.b->links[s.dest == s.block_pc + s.b->bytes];
            const Block* const c = lk.to;
            if (lk.pc == s.dest && lk.epoch == block_loop().epoch && c && may_step_to(s, c)) {
                lk.stop = stop_pc;
                lk.entries_gen = g_overlay_entries_gen;
                step_to(s, c);
                s.ended_at = nullptr;
                if (s.op->run_len != 0 && s.tags_ok && !s.stop) {
                    Snap* const hs = s.b->snaps + s.op->snap;
                    if (lk.timed != block_loop().timings) {
                        // The run is timed again only if its snapshot is not valid or was taken
                        // from a different load-credit record.
                        if (!hs->valid || !same_record(*hs, cpu)) time_run(cpu, s.op, hs, kReplay);
                        // Read after time_run, because timing a run may move this counter; a value
                        // read earlier would make the link look stale at once.
                        lk.timed = block_loop().timings;
                        // Snapshots lie in op order, so the one run_len places further on is the
                        // state behind the run's last op.
                        lk.exit = hs + s.op->run_len;
                        lk.cycles = lk.exit->cycles;
                    }
                    const uint32_t rc = lk.cycles;
                    // The run has to fit the batch as a whole. One that costs no cycles always
                    // does; any other needs deferral to be allowed and has to stay below the
                    // limit. If it does not fit, the same op starts with its steps.
                    if (rc == 0 ||
                        (s.flags.defer_ok &&
                         rc < psx_cyc_batch_limit_at(clock_now(), psx_next_service_cycle))) {
                        s.run_base = 0;
                        s.run_exit = lk.exit;
                        s.stretch = ++block_loop().stretches;
                        s.lb_armed = true;
                        lk.stretch = s.stretch;
                        goto* kReplay[s.op->kind];
                    }
                }
                goto* kLabels[s.op->kind];
            }
        }
    }
    s.jumped = true;
    goto slot_checked;
slot_leave:
    sync_out(s);
    release(s);
    // For a transfer the next address is already in cpu->pc, so out_next is not set.
    s.how = PSX_STRAIGHT_TRANSFER;
    s.out_ran = s.top;
    goto block_end;

leave:
    if (s.in_slot) goto slot_done;
    s.done = uint32_t(s.op - s.ops);
    // A run cut short, for example behind a store that changed the epoch, has not executed all of
    // the block's ops and so does not vouch for its tags.
    if (s.done == s.b->n_ops) note_tags(s);
    g_dirty_ram_insns_run += s.done;
    sync_out(s);
    release(s);
    s.how = PSX_STRAIGHT_SEQUENTIAL;
    s.out_ran = s.done;
    // One word per op: 3 ops from 0x80010000 go on at 0x8001000C.
    s.out_next = s.block_pc + 4 * s.done;

block_end:
    if (!chain) {
        *ran = s.out_ran;
        *next = s.out_next;
        return s.how;
    }
    {
        // The chain has to know how many ops were repeated quietly before after_run does its
        // accounting; the count then starts again from 0.
        chain->repeated = s.repeated;
        chain->repeat_mark = s.repeat_mark;
        s.repeated = 0;
        const int go_on = chain->after_run(chain, s.how, s.out_ran, s.out_next);
        if (!go_on) return PSX_CHAIN_FINISHED;
        const bool quiet = go_on == PSX_CHAIN_QUIET && !s.outside;
        if (!quiet) {
            // Something outside the loop may have run, so neither the switches nor what the loop
            // remembered about recent fetches can be kept.
            s.hot = ~0u;
            s.flags = read_flags(cpu);
            if (s.flags.hooks) return PSX_CHAIN_DECLINED;
        }
        const uint32_t pc = chain->pc, lim = chain->limit;
        const Block* found = nullptr;
        if (quiet && pc == s.block_pc && block_loop().epoch == s.epoch) {
            // Nothing but its own ops ran since it was found: it stands.
            if (s.top <= lim) {
                // The block stands, but the chain may have lowered the limit, so the length is
                // still tested.
                found = s.b;
                ++block_loop().stats.runs;
            }
        } else {
            found = found_block(pc, stop_pc, lim);
        }
        if (!found) found = find_block(pc, stop_pc, lim);
        if (!found) return PSX_CHAIN_DECLINED;
        begin_block(s, found);
    }
    // The hold was released on the way to block_end, so each block takes a new one before its
    // first op.
    ++block_loop().run_depth;
    s.held = true;
    s.epoch = block_loop().epoch;
    s.in_slot = false;
    s.jumped = false;
    s.stop = false;
    s.outside = false;
    s.irq_quiet = false;
    s.out_next = 0;
    // after_run may have moved the clock, so it is loaded again before any op adds cycles.
    load_clock(s);
    s.clean = false;
    s.ended_at = nullptr; // the executor may have run since
    enter(s);
    DISPATCH();
#undef NEXT
#undef DISPATCH
#undef NEXT_MAY_REPLAY
#undef R_NEXT
}

} // namespace
} // namespace interp_blocks

using namespace interp_blocks;

// Runs one block and reports through `ran` and `next`. A return of -1 means that no block could be
// used and nothing ran; both outputs are then unwritten and the caller has to use the reference
// executor.
extern "C" int interp_blocks_run(CPUState* cpu, uint32_t pc, uint32_t stop, uint32_t limit,
                                 uint32_t* ran, uint32_t* next) {
    const Block* b = next_block(pc, stop, limit);
    if (!b) return -1;
    // Taken before run_block, which expects to hold the block already.
    ++block_loop().run_depth;
    return run_block(cpu, b, stop, nullptr, ran, next);
}

// Runs block after block until the chain finishes or declines. Results go to the chain's
// after_run, which is why both output pointers are null. When it declines, chain->pc is where the
// reference executor has to go on.
extern "C" int interp_blocks_chain(CPUState* cpu, uint32_t stop, InterpChain* chain) {
    // The executor may have run since the chain last went quiet.
    chain->quiet_pc = 1;
    if (!interp_blocks_chain_enabled()) return PSX_CHAIN_DECLINED;
    const Block* b = next_block(chain->pc, stop, chain->limit);
    if (!b) return PSX_CHAIN_DECLINED;
    ++block_loop().run_depth;
    return run_block(cpu, b, stop, chain, nullptr, nullptr);
}
