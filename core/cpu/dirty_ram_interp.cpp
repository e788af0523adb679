#include "core/cpu/dirty_ram_interp.h"

#include "core/bios_module.h"
#include "core/code_coherence.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dispatcher.h"
#include "config/env_switch.h"
#include "core/cpu/exception_entry.h"
#include "core/fntrace.h"
#include "core/cpu/interp_blocks.h"
#include "core/cpu/interp_exec.h"
#include "core/cpu/interp_maps.h"
#include "core/interrupts.h"
#include "core/lockstep.h"
#include "core/memory.h"
#include "platform/mips_isa.h"
#include "core/cpu/precise_slice.h"
#include "core/reentry_stats.h"
#include "core/relaxed_atomic.h"
#include "core/cpu/traps.h"
#include "trace/fatal_halt.h"
#include "core/session_values.h"
#include "core/layer_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

uint64_t g_dirty_ram_insns_run = 0;

namespace {

// What the interpreter is doing now; the run's counters and latches are its statistics.
struct DirtyRamInterpState {
    uint32_t phase; // read by other threads, relaxed
    uint32_t active;
    uint32_t safe_resume_pc;
    uint32_t pump_site;
    uint32_t chain_target;
    uint32_t nl_exit_code;
    DirtyRamStats stats;
};
DirtyRamInterpState s_interp{};
// The debug server's watches and logs; they outlive the machine's reset.
DirtyRamDebugLogs s_logs{};
DirtyRamPcSlot s_pc_table[PSX_DIRTY_PC_TABLE_SLOTS];

} // namespace

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFF;
constexpr uint32_t kLowRamEnd = 0x10000; // kernel area: runs only to its first control transfer
constexpr uint32_t kSentinelPhys = 0x48; // return sentinel of runtime-entered exception handlers
constexpr uint32_t kSp = MIPS_R_SP, kRa = MIPS_R_RA, kS0 = MIPS_R_S0, kS3 = MIPS_R_S3,
                   kV0 = MIPS_R_V0;
constexpr uint32_t kGuardInsns = 1000000;
constexpr uint32_t kPumpGap = 4096;
constexpr uint32_t kDebugPollMask = 4096 - 1;
constexpr uint32_t kEntryPollEvery = 64;

enum PumpSite : uint32_t {
    kSiteTransfer = 1,
    kSiteReturnAddress = 2,
    kSitePageExit = 3,
    kSiteGuard = 4,
    kSiteCallReturn = 5,
    kSiteExit = 6,
};

uint64_t s_last_dirty_irq_pump_insns = 0;
uint32_t s_interp_entry_poll = 0;
int s_recursion_limit = -1;
bool s_recursion_guard_fired = false;
int s_entry_poll = -1;

bool same_phys(uint32_t a, uint32_t b) {
    return ((a ^ b) & kPhysMask) == 0;
}

int recursion_limit() {
    if (s_recursion_limit < 0) {
        const long long v = psx_env_int("PSX_RECURSION_LIMIT", 256);
        s_recursion_limit = v < 32 ? 32 : v > 0x7FFFFFFF ? 0x7FFFFFFF : int(v);
    }
    return s_recursion_limit;
}

bool entry_poll_on() {
    if (s_entry_poll < 0) {
        s_entry_poll = psx_env_flag_or("PSX_DIRTY_ENTRY_POLL", 1);
    }
    return s_entry_poll != 0;
}

// The interpreter flag and the execution phase, set for one dispatch and restored on every
// exit, so nested runs (interpreted code calling compiled code calling interpreted code) unwind
// cleanly.
// The first give-up of the run is kept for its end; each is said on standard error.
void note_give_up(const char* who, uint32_t pc, uint32_t insn, const char* reason) {
    if (!s_interp.stats.gave_up) {
        s_interp.stats.gave_up = 1;
        s_interp.stats.gave_up_pc = pc;
        s_interp.stats.gave_up_insn = insn;
        s_interp.stats.gave_up_reason = reason;
    }
    std::fprintf(stderr, "corvane runtime: %s gave up at 0x%08X, instruction 0x%08X: %s\n", who, pc,
                 insn, reason);
}

class InterpFlags {
  public:
    InterpFlags() : active_(s_interp.active), phase_(PSX_RELAXED_LOAD(&s_interp.phase)) {
        s_interp.active = 1;
        PSX_RELAXED_STORE(&s_interp.phase, uint32_t(PSX_PHASE_INTERPRETER));
    }
    ~InterpFlags() {
        s_interp.active = active_;
        PSX_RELAXED_STORE(&s_interp.phase, phase_);
    }
    InterpFlags(const InterpFlags&) = delete;
    InterpFlags& operator=(const InterpFlags&) = delete;

  private:
    uint32_t active_;
    uint32_t phase_;
};

DirtyRamPcSlot* pc_slot(uint32_t target) {
    const uint32_t phys = target & kPhysMask;
    uint32_t index = (target * 0x379B1u) & (PSX_DIRTY_PC_TABLE_SLOTS - 1);
    for (uint32_t probe = 0; probe < 128; probe += 2) {
        for (uint32_t k = 0; k < 2; ++k) {
            DirtyRamPcSlot& s = s_pc_table[(index + k) & (PSX_DIRTY_PC_TABLE_SLOTS - 1)];
            if (s.addr == phys) return &s;
            if (s.addr == 0) {
                s.addr = phys;
                return &s;
            }
        }
        index += 2;
    }
    return nullptr;
}

// One interpreter interrupt check. True when the run must end: a call bail is pending or an
// interrupt or exception redirected control (`pc` then says where).
__attribute__((always_inline)) inline bool pump(CPUState* cpu, PumpSite site, uint32_t resume) {
    const uint32_t saved_resume = s_interp.safe_resume_pc;
    const uint32_t saved_site = s_interp.pump_site;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    cpu->pc = resume;
    const bool skippable = site == kSiteTransfer || site == kSiteReturnAddress ||
                           site == kSitePageExit || site == kSiteCallReturn;
    if (!skippable || !psx_interrupts_checked_at_current_cycle(resume)) {
        s_interp.safe_resume_pc = resume;
        s_interp.pump_site = site;
        psx_check_interrupts(cpu);
        s_interp.safe_resume_pc = (site == kSiteGuard || site == kSiteExit) ? 0 : saved_resume;
        s_interp.pump_site = saved_site;
    }
    if (psx_dispatcher()->call_bail) return true;
    if (cpu->pc == 0 && resume != 0) {
        cpu->pc = resume;
        ++s_interp.stats.async_rfe_fire_count;
    }
    return !same_phys(cpu->pc, resume);
}

bool interrupt_deliverable(const CPUState* cpu) {
    return (i_stat & i_mask) != 0 && (cpu->cop0[PSX_COP0_SR] & 0x401) == 0x401 &&
           !psx_get_in_exception();
}

// One dispatch into the interpreter, from the native offer to the exit.
class Dispatch {
  public:
    Dispatch(CPUState* cpu, uint32_t target, uint32_t ret)
        : cpu_(cpu), dispatcher_(psx_dispatcher()), target_(target), ret_(ret) {}

    int run() {
        const uint32_t phys = target_ & kPhysMask;
        if (phys == kSentinelPhys) return sentinel();
        if (offer_native(phys)) return finish();
        if (!dirty_ram_is_dirty(phys)) return 0;
        bookkeeping(phys);
        if (entry_poll_on() && entry_poll()) {
            ++s_interp.stats.blocks_run;
            s_interp.chain_target = cpu_->pc;
            dirty_ram_ld_delay_flush(cpu_->gpr);
            log_owed_fingerprint();
            return finish();
        }
        return interpret(phys);
    }

  private:
    int sentinel() {
        ++s_interp.stats.sentinel_reach_dirty;
        const bool in_exception = psx_get_in_exception() != 0;
        if (!in_exception) ++s_interp.stats.sentinel_reach_traps;
        cpu_->pc = 0;
        if (in_exception) psx_exception_longjmp();
        return finish();
    }

    bool offer_native(uint32_t phys) {
        if (g_layer_hooks.overlay.fp_enabled() &&
            (phys < kLowRamEnd || phys >= psx_overlay_region_floor() || dirty_ram_is_dirty(phys)) &&
            g_layer_hooks.overlay.is_candidate(phys)) {
            g_layer_hooks.overlay.regs_snap(&snapshot_, cpu_);
            if (s_logs.freeze_addr != 0 && phys == s_logs.freeze_addr &&
                ++s_logs.freeze_count >= s_logs.freeze_nth)
                fntrace_state()->insn_log_frozen = 1;
            if (g_layer_hooks.overlay.dispatch(cpu_, target_)) {
                g_layer_hooks.overlay.fp_log(target_, &snapshot_, cpu_, 1);
                return true;
            }
            fingerprint_owed_ = true;
            return false;
        }
        return g_layer_hooks.overlay.dispatch(cpu_, target_) != 0;
    }

    void bookkeeping(uint32_t phys) {
        ++s_interp.stats.window_dispatches;
        interp_exec_state()->unsupported_seen = 0;
        slot_ = pc_slot(target_);
        if (slot_) {
            ++slot_->entries;
            if (target_ != s_interp.chain_target) ++slot_->nonchain_entries;
        }
        if (phys < PSX_RAM_SIZE && !(target_ & 3))
            g_dirty_ram_dispatch_pc_bitmap[phys >> 7] |= 1u << ((target_ >> 2) & 31);
        s_interp.chain_target = 0;
    }

    // True when an interrupt handler redirected control before anything ran.
    bool entry_poll() {
        const bool now = interrupt_deliverable(cpu_);
        if (!now && ++s_interp_entry_poll % kEntryPollEvery != 0) return false;
        cpu_->pc = target_;
        s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
        psx_check_interrupts(cpu_);
        if (cpu_->pc == 0) cpu_->pc = target_;
        return !same_phys(cpu_->pc, target_);
    }

    int interpret(uint32_t entry_phys) {
        entry_phys_ = entry_phys;
        pc_ = target_;
        page_ = entry_phys >> 12;
        i_ = 0;
        chain_.after_run = &Dispatch::after_run_hook;
        chain_.ctx = this;
        chain_.quiet_pc = 1;
        chain_.repeated = 0;
        for (;;) {
            // Decoded blocks run back to back, each run's end handled by after_run; what they
            // decline (or all of it, with blocks off) the executor runs.
            const bool blocks = interp_blocks_enabled();
            if (blocks) {
                chain_.pc = pc_;
                chain_.limit = kGuardInsns - i_;
                if (interp_blocks_chain(cpu_, ret_, &chain_) == PSX_CHAIN_FINISHED) return result_;
            }
            // Straight-line code runs inside the executor; what follows is the work of a
            // control transfer, a page edge, the return address and the guard.
            uint32_t ran, n;
            const uint32_t limit = kGuardInsns - i_;
            const int how =
                blocks ? exec_run_straight(cpu_, pc_, ret_, page_, limit, &ran, &n)
                       : exec_run_straight_reference(cpu_, pc_, ret_, page_, limit, &ran, &n);
            // A loop's transfer that finds nothing to do takes the blocks' quiet path, which
            // does exactly what after_run would.
            if (how == PSX_STRAIGHT_TRANSFER && quiet_transfer(ran)) continue;
            if (!after_run(how, ran, n)) return result_;
        }
    }

    static int after_run_hook(InterpChain* chain, int how, uint32_t ran, uint32_t next) {
        Dispatch* self = static_cast<Dispatch*>(chain->ctx);
        if (chain->repeated) {
            // The block loop took quiet steps back to the same block itself since the last call.
            self->i_ += chain->repeated;
            s_last_dirty_irq_pump_insns = chain->repeat_mark;
            chain->repeated = 0;
        }
        int go_on = PSX_CHAIN_QUIET;
        chain->quiet_pc = 1;
        if (how == PSX_STRAIGHT_TRANSFER && self->quiet_transfer(ran)) {
            // The same step stays quiet at pc_ until the next debug poll or the guard, while no
            // call out changes what it found (the loop's own predicates test the clock and the
            // interrupt state again).
            const uint32_t bound = std::min((self->i_ | kDebugPollMask) + 1, kGuardInsns);
            chain->quiet_pc = self->pc_;
            chain->quiet_left = bound - self->i_ - 1;
        } else {
            go_on = self->after_run(how, ran, next) ? PSX_CHAIN_GO_ON : 0;
        }
        chain->pc = self->pc_;
        chain->limit = kGuardInsns - self->i_;
        return go_on;
    }

    // The end of a decoded block's run at a control transfer that needs none of after_run's
    // general paths: it stays in dirty RAM outside the kernel area, is not the return address
    // or a native entry, no poll or guard is due and the check point finds nothing (its fold
    // leaves the devices alone). Does exactly what after_run does then; false, having changed
    // nothing, in every other case.
    bool quiet_transfer(uint32_t ran) {
        const uint32_t i = i_ + ran;
        const uint32_t n = cpu_->pc;
        const uint32_t nphys = n & kPhysMask;
        if ((dispatcher_->call_bail | psx_rfe_escape_pending()) != 0 || n == 0 || n == ret_ ||
            entry_phys_ < kLowRamEnd || nphys < kLowRamEnd || (i & kDebugPollMask) == 0 ||
            i == kGuardInsns)
            return false;
        if ((nphys >> 12) != page_ && !dirty_ram_is_dirty(nphys)) return false;
        if (g_layer_hooks.overlay.is_candidate(n)) return false;
        const bool checked = psx_interrupts_checked_at_current_cycle(n);
        if (!checked &&
            !(psx_cyc_batch_folds_quietly() && psx_check_interrupts_would_be_quiet(cpu_)))
            return false;
        i_ = i;
        s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
        if (!checked) {
            // The fold reaches no deadline, so nothing the predicates read has changed.
            psx_cyc_batch_fold_quietly();
            psx_check_interrupts_count_quiet();
        }
        page_ = nphys >> 12;
        pc_ = n;
        return true;
    }

    // The end of one straight run of `ran` instructions: true when interpretation goes on at
    // pc_, false when the dispatch is over with result_.
    bool after_run(int how, uint32_t ran, uint32_t n) {
        i_ += ran;
        const uint32_t i = i_;
        if (how == PSX_STRAIGHT_UNSUPPORTED) return over(unsupported_stop(i));
        if (how == PSX_STRAIGHT_TRANSFER) {
            if (dispatcher_->call_bail) return over(leave(i, false));
            if (psx_rfe_escape_pending()) psx_rfe_escape_check(cpu_);
            n = cpu_->pc;
            if (n != 0 && pump(cpu_, kSiteTransfer, n)) return over(leave(i, true));
            const uint32_t nphys = n & kPhysMask;
            // Pages only turn dirty while a run goes on, so a jump within the page being run
            // (every loop) needs no new question.
            if (entry_phys_ < kLowRamEnd || n == 0 || n == ret_ || nphys < kLowRamEnd ||
                ((nphys >> 12) != page_ && !dirty_ram_is_dirty(nphys)))
                return over(leave(i, true));
            if (g_layer_hooks.overlay.is_candidate(n) && g_layer_hooks.overlay.dispatch(cpu_, n)) {
                ++s_interp.stats.native_handoffs;
                return over(leave(i, true));
            }
            page_ = nphys >> 12;
            if ((i & kDebugPollMask) == 0) {
                psx_debug_poll_at(n);
                g_layer_hooks.debug.wait_if_paused();
            }
        } else {
            if (ret_ != 0 && n == ret_) {
                pump(cpu_, kSiteReturnAddress, ret_);
                return over(leave(i, true));
            }
            const uint32_t nphys = n & kPhysMask;
            if ((nphys >> 12) != page_) {
                if (!dirty_ram_is_dirty(nphys)) {
                    pump(cpu_, kSitePageExit, n);
                    return over(leave(i, true));
                }
                page_ = nphys >> 12;
            }
        }
        pc_ = n;
        if (i == kGuardInsns) return over(guard_yield(n));
        return true;
    }

    bool over(int result) {
        result_ = result;
        return false;
    }

    int unsupported_stop(uint32_t i) {
        if (i == 0) return 0; // the dispatcher reports the target as an unknown dispatch
        ++s_interp.stats.unsupported_midblock;
        s_interp.stats.last_unsupported_entry = target_;
        s_interp.stats.last_unsupported_entry_ra = cpu_->gpr[kRa];
        s_interp.stats.last_unsupported_entry_sp = cpu_->gpr[kSp];
        s_interp.stats.last_unsupported_insns = i;
        s_interp.stats.last_unsupported_pc = interp_unsupported()->pc;
        s_interp.stats.last_unsupported_insn = interp_unsupported()->insn;
        s_interp.stats.last_unsupported_reason = interp_unsupported()->reason;
        note_give_up("interpreter", interp_unsupported()->pc, interp_unsupported()->insn,
                     interp_unsupported()->reason);
        // The record above is what the debug server shows; the dispatcher takes pc = 0 as the
        // end of this level and carries on.
        cpu_->pc = 0;
        dirty_ram_ld_delay_flush(cpu_->gpr);
        log_owed_fingerprint();
        return finish();
    }

    int guard_yield(uint32_t n) {
        uint32_t word = 0;
        interp_fetch(n, &word);
        s_interp.stats.last_unsupported_pc = n;
        s_interp.stats.last_unsupported_insn = word;
        s_interp.stats.last_unsupported_reason = "instruction guard";
        ++s_interp.stats.guard_yields;
        ++s_interp.stats.blocks_run;
        cpu_->pc = n;
        if (slot_) slot_->insns += kGuardInsns;
        s_interp.chain_target = n;
        if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns >= kPumpGap) {
            dirty_ram_ld_delay_flush(cpu_->gpr);
            pump(cpu_, kSiteGuard, n);
        }
        dirty_ram_ld_delay_flush(cpu_->gpr);
        log_owed_fingerprint();
        return finish();
    }

    int leave(uint32_t insns, bool chain) {
        ++s_interp.stats.blocks_run;
        if (slot_) slot_->insns += insns;
        if (chain) s_interp.chain_target = cpu_->pc;
        dirty_ram_ld_delay_flush(cpu_->gpr);
        log_owed_fingerprint();
        return finish();
    }

    int finish() {
        if (cpu_->pc == 0) {
            ++s_interp.stats.pczero_count;
            if (!s_interp.stats.pczero_latched) {
                s_interp.stats.pczero_latched = 1;
                s_interp.stats.pczero_addr = target_;
                s_interp.stats.pczero_ra = cpu_->gpr[kRa];
                s_interp.stats.pczero_in_exc = psx_get_in_exception() ? 1 : 0;
                s_interp.stats.pczero_dirty_safe = s_interp.safe_resume_pc;
            }
        }
        const uint64_t gap = g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns;
        if (gap > s_interp.stats.pump_max_gap_insns) s_interp.stats.pump_max_gap_insns = gap;
        if (gap >= kPumpGap) {
            pump(cpu_, kSiteExit, cpu_->pc);
            ++s_interp.stats.pump_count;
        }
        return 1;
    }

    void log_owed_fingerprint() {
        if (!fingerprint_owed_) return;
        fingerprint_owed_ = false;
        g_layer_hooks.overlay.fp_log(target_, &snapshot_, cpu_, 0);
    }

    CPUState* cpu_;
    // Held once: the end of every block run reads it, and the accessor is a call.
    DispatcherState* const dispatcher_;
    uint32_t target_;
    uint32_t ret_;
    InterpChain chain_{};
    uint32_t entry_phys_ = 0;
    uint32_t pc_ = 0;   // where interpretation goes on
    uint32_t page_ = 0; // the page of pc_, known dirty
    uint32_t i_ = 0;    // instructions run in this dispatch
    int result_ = 0;
    DirtyRamPcSlot* slot_ = nullptr;
    bool fingerprint_owed_ = false;
    OverlayRegsSnapshot snapshot_;
};

// The rest of a call once the callee came back: an interrupt check at the return address, then
// interpretation goes on there unless something redirected control.
int complete_return(CPUState* cpu, uint32_t ret, uint32_t* next, uint32_t resume_word) {
    pump(cpu, kSiteCallReturn, ret);
    if (psx_dispatcher()->call_bail) return 1;
    if (cpu->pc != 0 && !same_phys(cpu->pc, ret)) return 1;
    cpu->pc = resume_word;
    *next = ret;
    return 0;
}

} // namespace

extern "C" uint32_t psx_exec_phase(void) {
    return PSX_RELAXED_LOAD(&s_interp.phase);
}

extern "C" uint32_t dirty_ram_interp_is_active(void) {
    return s_interp.active;
}

extern "C" void psx_exec_phase_set(uint32_t phase) {
    PSX_RELAXED_STORE(&s_interp.phase, phase);
}

extern "C" void dirty_ram_interp_set_active(uint32_t active) {
    s_interp.active = active;
}

extern "C" uint32_t dirty_ram_safe_resume_pc(void) {
    return s_interp.safe_resume_pc;
}

extern "C" void dirty_ram_set_safe_resume_pc(uint32_t pc) {
    s_interp.safe_resume_pc = pc;
}

extern "C" uint32_t dirty_ram_pump_site(void) {
    return s_interp.pump_site;
}

extern "C" void dirty_ram_set_pump_site(uint32_t site) {
    s_interp.pump_site = site;
}

extern "C" uint32_t dirty_ram_chain_target(void) {
    return s_interp.chain_target;
}

extern "C" void dirty_ram_set_chain_target(uint32_t pc) {
    s_interp.chain_target = pc;
}

extern "C" uint32_t dirty_ram_nl_exit_code(void) {
    return s_interp.nl_exit_code;
}

extern "C" DirtyRamStats* dirty_ram_stats(void) {
    return &s_interp.stats;
}

extern "C" DirtyRamDebugLogs* dirty_ram_debug_logs(void) {
    return &s_logs;
}

extern "C" const DirtyRamPcSlot* dirty_ram_pc_table(void) {
    return s_pc_table;
}

extern "C" void dirty_ram_interp_reset(void) {
    s_interp = DirtyRamInterpState{};
    g_dirty_ram_insns_run = 0;
    s_last_dirty_irq_pump_insns = 0;
    s_interp_entry_poll = 0;
    s_recursion_guard_fired = false;
    interp_exec_reset();
}

extern "C" int dirty_ram_dispatch(CPUState* cpu, uint32_t target, uint32_t ret) {
    dirty_ram_reentry_note(target);
    if (psx_dispatcher()->depth > recursion_limit() && !s_recursion_guard_fired) {
        s_recursion_guard_fired = true;
        psx_fatal_halt("dispatch recursion guard tripped — runaway self-call (see dispatch_depth + "
                       "dirty_block cycle for the recursing PC)");
    }
    fntrace_maybe_mark_game_started(cpu, target);
    InterpFlags flags;
    return Dispatch(cpu, target, ret).run();
}

extern "C" void dirty_ram_irq_ambient_resync_after_restore(void) {
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    s_interp_entry_poll = 0;
}

extern "C" int dirty_ram_word_looks_decodable(uint32_t word) {
    if (word == 0xFFFFFFFFu || word == 0xFFFFFFFDu) return 0;
    switch (mips_op(word)) {
    case MIPS_OP_SPECIAL:
        switch (mips_funct(word)) {
        case MIPS_FN_SLL:
        case MIPS_FN_SRL:
        case MIPS_FN_SRA:
        case MIPS_FN_SLLV:
        case MIPS_FN_SRLV:
        case MIPS_FN_SRAV:
        case MIPS_FN_JR:
        case MIPS_FN_JALR:
        case MIPS_FN_SYSCALL:
        case MIPS_FN_BREAK:
        case MIPS_FN_MFHI:
        case MIPS_FN_MTHI:
        case MIPS_FN_MFLO:
        case MIPS_FN_MTLO:
        case MIPS_FN_MULT:
        case MIPS_FN_MULTU:
        case MIPS_FN_DIV:
        case MIPS_FN_DIVU:
        case MIPS_FN_ADD:
        case MIPS_FN_ADDU:
        case MIPS_FN_SUB:
        case MIPS_FN_SUBU:
        case MIPS_FN_AND:
        case MIPS_FN_OR:
        case MIPS_FN_XOR:
        case MIPS_FN_NOR:
        case MIPS_FN_SLT:
        case MIPS_FN_SLTU:
            return 1;
        default:
            return 0;
        }
    case MIPS_OP_REGIMM:
        switch (mips_rt(word)) {
        case MIPS_RI_BLTZ:
        case MIPS_RI_BGEZ:
        case MIPS_RI_BLTZAL:
        case MIPS_RI_BGEZAL:
            return 1;
        default:
            return 0;
        }
    case MIPS_OP_J:
    case MIPS_OP_JAL:
    case MIPS_OP_BEQ:
    case MIPS_OP_BNE:
    case MIPS_OP_BLEZ:
    case MIPS_OP_BGTZ:
    case MIPS_OP_ADDI:
    case MIPS_OP_ADDIU:
    case MIPS_OP_SLTI:
    case MIPS_OP_SLTIU:
    case MIPS_OP_ANDI:
    case MIPS_OP_ORI:
    case MIPS_OP_XORI:
    case MIPS_OP_LUI:
    case MIPS_OP_COP0:
    case MIPS_OP_COP2:
    case MIPS_OP_LB:
    case MIPS_OP_LH:
    case MIPS_OP_LWL:
    case MIPS_OP_LW:
    case MIPS_OP_LBU:
    case MIPS_OP_LHU:
    case MIPS_OP_LWR:
    case MIPS_OP_SB:
    case MIPS_OP_SH:
    case MIPS_OP_SWL:
    case MIPS_OP_SW:
    case MIPS_OP_SWR:
    case MIPS_OP_LWC0:
    case MIPS_OP_LWC2:
    case MIPS_OP_SWC0:
    case MIPS_OP_SWC2:
        return 1;
    default:
        return 0;
    }
}

extern "C" int psx_call_contract(CPUState* cpu, uint32_t ret, uint32_t sp) {
    if (psx_dispatcher()->call_bail) {
        if (same_phys(cpu->pc, ret) && cpu->gpr[kSp] == sp) {
            ++psx_dispatch_stats()->bail_resolved;
            psx_dispatcher()->call_bail = 0;
            cpu->pc = 0;
            return 0;
        }
        return 1;
    }
    if (cpu->gpr[kSp] == sp && same_phys(cpu->gpr[kRa], ret)) return 0;
    psx_dispatcher()->call_bail = 1;
    ++psx_dispatch_stats()->bail_first;
    psx_bail_record(ret, sp, cpu->gpr[kRa], cpu->gpr[kSp]);
    cpu->pc = cpu->gpr[kRa];
    return 1;
}

extern "C" int dirty_ram_finish_call_return(CPUState* cpu, uint32_t ret, uint32_t* next) {
    return complete_return(cpu, ret, next, cpu->pc);
}

extern "C" int dispatch_nonlocal_call(CPUState* cpu, uint32_t target, uint32_t ret,
                                      uint32_t* next) {
    cpu->pc = 0;
    const uint32_t phase = PSX_RELAXED_LOAD(&s_interp.phase);
    PSX_RELAXED_STORE(&s_interp.phase, uint32_t(PSX_PHASE_COMPILED_NESTED));
    psx_dispatch_call(cpu, target, ret);
    PSX_RELAXED_STORE(&s_interp.phase, phase);
    if (psx_dispatcher()->call_bail) {
        s_interp.nl_exit_code = 11;
        return 1;
    }
    if (cpu->pc != 0) {
        s_interp.nl_exit_code = 12;
        return 1;
    }
    s_interp.nl_exit_code = 13;
    return complete_return(cpu, ret, next, 0);
}

extern "C" int dirty_ram_call_procedure(CPUState* cpu, uint32_t target, uint32_t ret,
                                        uint32_t* next, int jal, int links_ra,
                                        uint32_t* exit_code) {
    const uint32_t sp = cpu->gpr[kSp];
    if (g_ls_replay_active || psx_precise_mode()) {
        cpu->pc = target;
        *exit_code = 1;
        return 1;
    }
    cpu->pc = 0;
    // Native code knows no load delay: one still pending lands before the call.
    dirty_ram_ld_delay_flush(cpu->gpr);
    if (g_layer_hooks.overlay.call_native(cpu, target)) {
        if (psx_dispatcher()->call_bail) {
            *exit_code = 7;
            return 1;
        }
        if (cpu->pc != 0) {
            *exit_code = 8;
            return 1;
        }
        if (links_ra && psx_call_contract(cpu, ret, sp)) {
            *exit_code = 9;
            return 1;
        }
        const int result = dirty_ram_finish_call_return(cpu, ret, next);
        *exit_code = 10 + 256 * uint32_t(result);
        return result;
    }
    const uint32_t callee = target & 0x1FFFFFFCu;
    if (callee >= kLowRamEnd && dirty_ram_is_dirty(callee) &&
        (!jal || dirty_ram_word_looks_decodable(fetch_word(callee)))) {
        cpu->pc = target;
        *exit_code = 14;
        return 1;
    }
    const int result = dispatch_nonlocal_call(cpu, target, ret, next);
    *exit_code = s_interp.nl_exit_code + (s_interp.nl_exit_code == 13 && result == 1 ? 256 : 0);
    return result;
}

namespace {
uint64_t interrupt_entries() {
    uint64_t entries = 0;
    psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &entries, nullptr);
    return entries;
}
} // namespace

extern "C" int callret_armed(void) {
    return s_logs.callret_lo < s_logs.callret_hi;
}

extern "C" uint32_t callret_begin(CPUState* cpu, uint32_t call_pc, uint32_t target) {
    if (!callret_armed() || call_pc < s_logs.callret_lo || call_pc >= s_logs.callret_hi)
        return PSX_CALLRET_NONE;
    const uint32_t slot = uint32_t(s_logs.callret_seq++ & (PSX_CALLRET_RING_SIZE - 1));
    CallRetRecord& r = s_logs.callret_ring[slot];
    r = CallRetRecord{};
    r.cycle = psx_get_cycle_count();
    r.frame = uint32_t(psx_frame_count());
    r.call_pc = call_pc;
    r.target = target;
    r.sp = cpu->gpr[kSp];
    r.ra = cpu->gpr[kRa];
    r.s0 = cpu->gpr[kS0];
    r.s3 = cpu->gpr[kS3];
    // Counts at the call; callret_end turns them into counts during the call.
    r.static_dispatches = uint32_t(psx_dispatch_stats()->static_hits);
    r.interp_runs = uint32_t(s_interp.stats.blocks_run);
    r.irq_entries = uint32_t(interrupt_entries());
    return slot;
}

extern "C" void callret_end(uint32_t slot, CPUState* cpu, uint32_t exit_code) {
    if (slot >= PSX_CALLRET_RING_SIZE) return;
    CallRetRecord& r = s_logs.callret_ring[slot];
    r.exit_code = exit_code;
    r.resume_pc = cpu->pc;
    r.ra_after = cpu->gpr[kRa];
    r.sp_after = cpu->gpr[kSp];
    r.s0_after = cpu->gpr[kS0];
    r.s3_after = cpu->gpr[kS3];
    r.v0_after = cpu->gpr[kV0];
    r.call_bail = uint32_t(psx_dispatcher()->call_bail);
    r.rfe_escape_pending = uint32_t(psx_rfe_escape_pending());
    r.exc_escape_reason = uint32_t(psx_exception_escape_reason());
    r.in_exception = psx_get_in_exception() ? 1 : 0;
    r.static_dispatches = uint32_t(psx_dispatch_stats()->static_hits) - r.static_dispatches;
    r.interp_runs = uint32_t(s_interp.stats.blocks_run) - r.interp_runs;
    r.irq_entries = uint32_t(interrupt_entries()) - r.irq_entries;
    r.current_func = psx_dispatcher()->current_func_addr;
}

extern "C" void dirty_ram_log_marker(uint32_t a, uint32_t b, uint8_t kind) {
    if (fntrace_state()->insn_log_frozen) return;
    std::memset(&s_logs.insn_log, 0, sizeof s_logs.insn_log);
    s_logs.insn_log.seq = ++s_logs.insn_log_seq;
    s_logs.insn_log.a = a;
    s_logs.insn_log.b = b;
    s_logs.insn_log.frame = uint32_t(psx_frame_count());
    s_logs.insn_log.kind = uint8_t(kind + 200);
}

extern "C" void dirty_ram_irq_pump_mark(void) {
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
}

extern "C" void psx_run_give_up(CPUState* cpu, uint32_t pc, uint32_t insn, const char* reason) {
    note_give_up("generated code", pc, insn, reason);
    cpu->pc = 0;
}
