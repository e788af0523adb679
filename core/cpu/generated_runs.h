#pragma once
/* Timed runs of generated code: a stretch whose timing steps read nothing but the load-delay
   record and the batch is timed once by its exact (slow) copy and replayed by its fast copy
   while its entry record matches. Whatever a replay cannot make as the timed pass did leaves it
   at that instruction, with the timed pass's record and charges there.

     static PsxGenRun run;  static PsxGenSnap snaps[k];   one per stretch, in its function
     if (!psx_gen_run_replay(cpu, &run)) goto slow;
     psx_gen_hold_open(&hold); registers to locals; fast:   a stretch that loops to its start
       ...the stretch without its timing steps...        a leave: psx_gen_run_bail, goto its point
       psx_gen_run_done(cpu, &run, charged);
       if (taken && psx_gen_run_again(cpu, &run, &hold))  a stretch that loops:
           psx_gen_held_enter(&clock) ? goto held : goto fast;
       goto end;                                         (psx_gen_hold_close, registers back)
     held: the stretch again on the local clock (psx_gen_held_*), until psx_gen_held_again
       refuses; psx_gen_held_leave before every leave
     slow: psx_gen_run_open(cpu, &run, &rec);
       ...the stretch, exact, with psx_gen_run_snap at each point a replay may leave...
       psx_gen_run_close(&run, &rec);
     end:

   MFHI and MFLO stay inside a stretch: the replay works the stall out from the clock as it then
   stands and goes on only when the stall leaves the record as the timed pass's did, so the
   snapshots count charges only. */
#include "core/cpu/cpu_state.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/exception_entry.h"
#include "core/cpu/icache.h"
#include "core/cpu/load_timing.h"
#include "core/ram_store.h"
#include "core/cpu/unit_latency.h"

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_GEN_RECORD_BYTES = 37 /* ld_credit through ld_pending_credit */ };

/* The greatest stall one multiply/divide read of a held pass makes: no unit result lies further
   ahead of the clock that issued it than a division's. A read that finds a longer one leaves. */
enum { PSX_GEN_STALL_MOST = PSX_DIV_LATENCY };

typedef struct PsxGenSnap {
    uint8_t record[PSX_GEN_RECORD_BYTES];
    uint8_t stall_in, stall_out; /* a multiply/divide read: the absorbing credit before and
                                    after its stall */
    uint8_t load;                /* a byte load: its own cycles, folded with the batch */
    uint8_t load_issue;          /* and whether its issue cycle went to the batch first */
    uint32_t cycles;             /* charged since the stretch's entry, stalls apart */
    uint64_t stall_fits;         /* bit d: a stall of d cycles (at most PSX_GEN_STALL_MOST)
                                    leaves the absorbing credit as the timed pass's did */
} PsxGenSnap;

typedef struct PsxGenRun {
    uint8_t entry[PSX_GEN_RECORD_BYTES];
    uint8_t exit[PSX_GEN_RECORD_BYTES];
    uint8_t valid;
    uint8_t steady; /* the exit record is the entry's */
    uint32_t cycles;
    uint32_t icache_gen; /* 0: timed with the cache model off */
    uint64_t times;      /* how many times the stretch was timed: its exit record's version */
    /* The stretch that goes straight on to this one and the version of its exit record found to
       be this one's entry record (none: null). */
    const struct PsxGenRun* link;
    uint64_t link_times;
} PsxGenRun;

/* A slow pass's state: whether it is timing its stretch, the whole clock it started from, the
   clock as its last stall's fold left it and the cycles its stalls took. */
typedef struct PsxGenRec {
    int on;
    uint64_t base;
    uint64_t folded;
    uint64_t stalls;
    uint32_t icache_gen;
} PsxGenRec;

/* What a stretch that loops to its start keeps from one replay to the next, from the replay's
   entry (psx_gen_hold_open) to its leaving (psx_gen_hold_close): whether what a replay cannot
   change holds (psx_gen_run_hold), the 128-byte line of RAM a store found wholly quiet, and the
   quiet checks made and not yet counted: `turn - left` of them. A pass counts down `left`
   rather than up to `turn`, so that it tests and moves one register. */
typedef struct PsxGenHold {
    int on;
    uint32_t quiet_line; /* address >> 7; PSX_GEN_NO_LINE when none */
    uint32_t turn;       /* while on: the count of checks at which the polls' turn comes */
    uint32_t left;       /* checks still quiet before that turn */
    int stores;          /* whether the stretch stores: else the stores' switches need no test */
} PsxGenHold;

enum { PSX_GEN_NO_LINE = 0xFFFFFFFFu };

static inline __attribute__((always_inline)) void psx_gen_hold_open(PsxGenHold* hold, int stores) {
    hold->on = 0;
    hold->stores = stores;
    hold->quiet_line = PSX_GEN_NO_LINE;
    hold->turn = 0;
    hold->left = 0;
}

/* The quiet checks a hold made and has not counted. */
static inline __attribute__((always_inline)) uint32_t psx_gen_hold_checks(const PsxGenHold* hold) {
    return hold->turn - hold->left;
}

/* The counts a hold kept, made as each check would have made them. */
static inline __attribute__((always_inline)) void psx_gen_hold_close(PsxGenHold* hold) {
    const uint32_t checks = psx_gen_hold_checks(hold);
    if (checks) {
        s_irq_path_entry += checks;
        s_irq_path_fast_none += checks;
        __atomic_store_n(&g_irq_fast_maintenance, g_irq_fast_maintenance + checks,
                         __ATOMIC_RELAXED);
    }
}

/* Whether a store anywhere in the 128-byte line of RAM offset `off` (the words one word of the
   decoded blocks' map covers, all in one page) is one psx_ram_store_here makes once the
   switches let it: code coherence has nothing to note for any of its words and the bus watches
   none of them. The verdict holds while nothing but such stores changes RAM. */
static inline int psx_gen_ram_line_stores_quiet(uint32_t off) {
    const uint32_t lo = off & ~127u, page = lo >> 12, bit = 1u << (page & 31);
    if ((g_dirty_ram_exec_page_bitmap[page >> 5] | overlay_watch_bitmap[page >> 5]) & bit) return 0;
    if (lo < PSX_KERNEL_AREA_END || psx_bus_watches_page(lo)) return 0;
    if (text_ref_image && lo < text_ref_hi && lo + 128 > text_ref_lo) return 0;
    return g_interp_block_words[lo >> 7] == 0;
}

/* The charges of a stretch go to the running body's batch and nothing else moves the clock. */
static inline __attribute__((always_inline)) int psx_gen_run_clock_plain(uint32_t n) {
    return psx_cyc_charge_defers(n) && g_psx_load_delay > 0;
}

static inline __attribute__((always_inline)) int psx_gen_run_replay(const CPUState* cpu,
                                                                    const PsxGenRun* run) {
    if (!run->valid || memcmp(run->entry, cpu->ld_credit, PSX_GEN_RECORD_BYTES) != 0) return 0;
    const int32_t active = g_psx_icache_active;
    if (active != 0 && (active < 0 || run->icache_gen != g_psx_icache_gen)) return 0;
    return psx_gen_run_clock_plain(run->cycles);
}

static inline __attribute__((always_inline)) void psx_gen_run_charge(uint32_t n) {
    __atomic_store_n(&g_psx_cyc_batch, g_psx_cyc_batch + n, __ATOMIC_RELAXED);
}

/* The end of a replay: the exit record and the cycles not yet charged (`charged`: what the
   replay charged at its multiply/divide reads). */
static inline __attribute__((always_inline)) void
psx_gen_run_done(CPUState* cpu, const PsxGenRun* run, uint32_t charged) {
    if (!run->steady) memcpy(cpu->ld_credit, run->exit, PSX_GEN_RECORD_BYTES);
    psx_gen_run_charge(run->cycles - charged);
}

/* A replay leaves at a point: the timed pass's record and charges there. */
static inline void psx_gen_run_bail(CPUState* cpu, const PsxGenSnap* snap, uint32_t charged,
                                    PsxGenRec* rec) {
    memcpy(cpu->ld_credit, snap->record, PSX_GEN_RECORD_BYTES);
    psx_gen_run_charge(snap->cycles - charged);
    rec->on = 0;
}

static inline void psx_gen_run_open(const CPUState* cpu, PsxGenRun* run, PsxGenRec* rec) {
    rec->on = psx_gen_run_clock_plain(0x10000);
    if (!rec->on) return;
    run->valid = 0;
    run->link = NULL;
    memcpy(run->entry, cpu->ld_credit, PSX_GEN_RECORD_BYTES);
    rec->base = psx_cycle_count + g_psx_cyc_batch;
    rec->folded = psx_cycle_count;
    rec->stalls = 0;
    rec->icache_gen = g_psx_icache_active > 0 ? g_psx_icache_gen : 0;
}

/* The cycles a slow pass has charged since its entry, its stalls apart. */
static inline uint32_t psx_gen_run_charged(const PsxGenRec* rec) {
    return (uint32_t)(psx_cycle_count + g_psx_cyc_batch - rec->base - rec->stalls);
}

static inline void psx_gen_run_snap(const CPUState* cpu, const PsxGenRec* rec, PsxGenSnap* snap) {
    if (!rec->on) return;
    memcpy(snap->record, cpu->ld_credit, PSX_GEN_RECORD_BYTES);
    snap->cycles = psx_gen_run_charged(rec);
}

/* Whether the fold a stall of d (>= 2) cycles makes now only moves the clock: no device
   deadline is reached and the batch does not wrap. */
static inline __attribute__((always_inline)) int psx_gen_run_stall_folds_quietly(uint32_t owed,
                                                                                 uint32_t d) {
    const uint64_t add = (uint64_t)g_psx_cyc_batch + owed + d;
    return add <= 0xFFFFFFFFu && psx_next_service_cycle != 0 &&
           psx_cycle_count + add < psx_next_service_cycle;
}

/* The credit a stall of d cycles leaves of the absorbing credit c. */
static inline __attribute__((always_inline)) uint32_t psx_gen_run_stall_left(uint32_t c,
                                                                             uint32_t d) {
    return d < 2 ? c : d >= c ? 0 : c - d;
}

/* The stalls of at most PSX_GEN_STALL_MOST cycles that turn the absorbing credit `in` into
   `out`, as PsxGenSnap's stall_fits: a held pass then tests its stall with one bit. */
uint64_t psx_gen_stall_fits(uint32_t in, uint32_t out);

/* A slow pass's MFHI or MFLO, after its step and its snapshot: the stall, made exactly; a pass
   whose stall would service the devices times nothing. */
static inline void psx_gen_run_stall_timed(CPUState* cpu, PsxGenRec* rec, PsxGenSnap* snap) {
    const uint32_t d = psx_cycles_until(cpu->muldiv_ready_cycle);
    if (rec->on && d >= 2 && !psx_gen_run_stall_folds_quietly(0, d)) rec->on = 0;
    const uint8_t in = cpu->ld_credit[cpu->ld_absorb_reg];
    psx_muldiv_stall_inline(cpu);
    if (!rec->on) return;
    snap->stall_in = in;
    snap->stall_out = cpu->ld_credit[cpu->ld_absorb_reg];
    snap->stall_fits = psx_gen_stall_fits(in, snap->stall_out);
    if (d >= 2) {
        rec->stalls += d;
        rec->folded = psx_cycle_count;
    }
}

/* A replay's MFHI or MFLO at `snap` (`charged`: the stretch's cycles charged so far): 1 when the
   stall leaves the record as the timed pass's did and its fold stays short of the deadline, else
   0 with nothing changed, for the exact copy to go on from there. */
static inline __attribute__((always_inline)) int
psx_gen_run_stall(CPUState* cpu, const PsxGenSnap* snap, uint32_t charged) {
    const uint32_t owed = snap->cycles - charged;
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch + owed;
    const uint64_t ready = cpu->muldiv_ready_cycle;
    const uint64_t gap = ready > now ? ready - now : 0;
    const uint32_t d = gap > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)gap;
    if (psx_gen_run_stall_left(snap->stall_in, d) != snap->stall_out) return 0;
    if (d < 2) {
        psx_gen_run_charge(owed);
        if (d == 1) cpu->muldiv_ready_cycle--;
        return 1;
    }
    if (!psx_gen_run_stall_folds_quietly(owed, d)) return 0;
    /* As psx_advance_cycles_inline folds it: a batch that held anything is closed. */
    const uint32_t held = g_psx_cyc_batch + owed;
    const uint64_t moved = (uint64_t)held + d;
    if (held != 0) {
        __atomic_store_n(&g_psx_cyc_batch, 0u, __ATOMIC_RELAXED);
        g_psx_cyc_batch_limit = 0;
    }
    __atomic_store_n(&psx_cycle_count, psx_cycle_count + moved, __ATOMIC_RELAXED);
    return 1;
}

/* A slow pass's load: the replay makes only the plain RAM access, so a pass that makes any
   other times nothing. */
static inline __attribute__((always_inline)) void
psx_gen_run_note_load(PsxGenRec* rec, uint32_t address, uint32_t size) {
    if ((address & (size - 1)) != 0 || !psx_cyc_ram_fast_path(address)) rec->on = 0;
}

/* A slow pass's byte load, before it: the load folds the batch and its own cycles into the clock
   as it reads, so the pass times it only when the load reads RAM directly, adds no poll-proof
   cycles and its fold, at the greatest cost a RAM byte load has (its issue cycle, the access and
   the unoverlapped extra), meets no device deadline. The snapshot at its point notes whether no
   credit absorbs its issue cycle, which then goes to the batch before the fold. */
static inline __attribute__((always_inline)) void
psx_gen_run_note_byte(const CPUState* cpu, PsxGenRec* rec, PsxGenSnap* snap, uint32_t address) {
    if (!rec->on) return;
    if (!psx_cyc_ram_byte_direct(address) || g_psx_poll_proof != 0 ||
        !psx_gen_run_stall_folds_quietly(0, 1 + PSX_LOAD_RAM_CREDIT + PSX_LOAD_UNOVERLAPPED)) {
        rec->on = 0;
        return;
    }
    snap->load_issue = cpu->ld_credit[cpu->ld_absorb_reg] == 0;
}

/* After it: the load's own cycles, and the clock as its fold left it. */
static inline void psx_gen_run_byte_timed(PsxGenRec* rec, PsxGenSnap* snap) {
    if (!rec->on) return;
    snap->load = (uint8_t)(psx_gen_run_charged(rec) - snap->cycles);
    rec->folded = psx_cycle_count;
}

/* A replay's byte load at `snap`: folds the clock as the exact load does; 1 when the load reads
   RAM directly and the fold meets no device deadline, else 0 with nothing changed. */
static inline __attribute__((always_inline)) int
psx_gen_run_load_byte(uint32_t address, const PsxGenSnap* snap, uint32_t charged) {
    if (!psx_cyc_ram_byte_direct(address) || g_psx_poll_proof != 0) return 0;
    const uint32_t owed = snap->cycles - charged;
    if (!psx_gen_run_stall_folds_quietly(owed, snap->load)) return 0;
    /* As psx_advance_cycles folds it: a batch that held anything is closed. */
    const uint32_t held = g_psx_cyc_batch + owed;
    if (held != 0 || snap->load_issue) {
        __atomic_store_n(&g_psx_cyc_batch, 0u, __ATOMIC_RELAXED);
        g_psx_cyc_batch_limit = 0;
    }
    __atomic_store_n(&psx_cycle_count, psx_cycle_count + held + snap->load, __ATOMIC_RELAXED);
    return 1;
}

static inline void psx_gen_run_close(const CPUState* cpu, PsxGenRun* run, const PsxGenRec* rec) {
    if (!rec->on || psx_cycle_count != rec->folded ||
        psx_cycle_count + g_psx_cyc_batch < rec->base + rec->stalls || !psx_gen_run_clock_plain(0))
        return;
    const int32_t active = g_psx_icache_active;
    if (active < 0 || (active > 0 ? g_psx_icache_gen : 0) != rec->icache_gen) return;
    memcpy(run->exit, cpu->ld_credit, PSX_GEN_RECORD_BYTES);
    run->steady = memcmp(run->exit, run->entry, PSX_GEN_RECORD_BYTES) == 0;
    run->cycles = psx_gen_run_charged(rec);
    run->icache_gen = rec->icache_gen;
    run->times++;
    run->valid = 1;
}

/* Whether `next` may replay straight after a replay of `prev` (through the fetch at `pc` of a
   label between, or 0). The record is prev's exit record, so next's entry comparison is made
   once per version of the two and kept; the fetch must hit, since a miss would change the
   record. */
static inline __attribute__((always_inline)) int psx_gen_run_linked(const PsxGenRun* prev,
                                                                    PsxGenRun* next, uint32_t pc) {
    const int32_t active = g_psx_icache_active;
    if (pc != 0 && active != 0 && (active < 0 || g_psx_icache_tv[psx_icache_index(pc)] != pc))
        return 0;
    if (next->link != prev || next->link_times != prev->times) {
        if (!next->valid || next->icache_gen != prev->icache_gen ||
            memcmp(next->entry, prev->exit, PSX_GEN_RECORD_BYTES) != 0)
            return 0;
        next->link = prev;
        next->link_times = prev->times;
    }
    const uint32_t batch = g_psx_cyc_batch;
    return batch + next->cycles >= batch;
}

/* psx_gen_run_linked where a branch's check point lies between the two: when the check would be
   the quiet one (the batch folds without reaching the devices' deadline, nothing to deliver, not
   the polls' turn), makes it and returns 1 for `next` to replay; else returns 0 having changed
   nothing, for the exact check to be made. */
static inline __attribute__((always_inline)) int
psx_gen_run_check_linked(CPUState* cpu, const PsxGenRun* prev, PsxGenRun* next, uint32_t pc) {
    if (!psx_cyc_batch_folds_quietly() || !psx_check_interrupts_would_be_quiet(cpu) ||
        !psx_gen_run_linked(prev, next, pc))
        return 0;
    psx_cyc_batch_fold_quietly();
    psx_check_interrupts_count_quiet();
    return 1;
}

/* Whether what a replay cannot change lets the stretch replay again after its branch: the record,
   the cache and the clock mode as timed, the interrupt state quiet (the polls' turn apart), the
   quiet stores' switches open (for a stretch that `stores`) and RAM read directly. When it does,
   `*polls_turn` is the count of quiet checks (`checks` of them made and not yet counted) at which
   the polls' turn comes. The caller has found psx_gen_run_replay, so a stretch's charges cannot
   wrap the batch. */
static inline __attribute__((always_inline)) int
psx_gen_run_hold_inline(const CPUState* cpu, const PsxGenRun* run, uint32_t checks,
                        uint32_t* polls_turn, int stores) {
    const int32_t active = g_psx_icache_active;
    if (!run->steady || (active != 0 && (active < 0 || run->icache_gen != g_psx_icache_gen)))
        return 0;
    if (!psx_gen_run_clock_plain(0) || !psx_check_interrupts_state_quiet(cpu)) return 0;
    if (stores ? !psx_ram_stores_may_be_quiet() || cpu->write_word != psx_write_word ||
                     cpu->write_half != psx_write_half || cpu->write_byte != psx_write_byte
               : (g_ls_mode | g_ds_recording) != 0) /* as psx_cyc_ram_fast_path reads them */
        return 0;
    /* The polls' turn comes at the first check c with (counted + c + 1) & mask == 0: for a mask
       of low bits that is c = -(counted + 1) & mask, so a pass then compares one count. */
    const uint32_t mask = g_idle_check_mask;
    if ((mask & (mask + 1)) != 0) return 0;
    const uint32_t turn = (0u - (g_irq_fast_maintenance + 1)) & mask;
    if (turn < checks) return 0; /* passed already: it is due at the next check */
    *polls_turn = turn;
    return 1;
}
/* The same out of line, for the branch of a replay that did not take its hold at its entry. */
int psx_gen_run_hold(const CPUState* cpu, const PsxGenRun* run, uint32_t checks,
                     uint32_t* polls_turn, int stores);

/* Takes the hold at a looping replay's entry, so the first pass already runs held: nothing a
   pass does before its branch (quiet RAM stores, plain RAM reads) can change what the hold
   tests. */
static inline __attribute__((always_inline)) int
psx_gen_hold_take(const CPUState* cpu, const PsxGenRun* run, PsxGenHold* hold) {
    uint32_t turn;
    if (!psx_gen_run_hold_inline(cpu, run, 0, &turn, hold->stores)) return 0;
    hold->turn = hold->left = turn;
    hold->on = 1;
    return 1;
}

/* After a replay of a stretch that branches back to its own start: when the check point there
   is the quiet one, makes it and returns 1 for the replay to run again without the entry's
   comparisons; else 0, nothing changed. Once the hold is on, a pass tests only the deadline and
   the polls' turn. */
static inline __attribute__((always_inline)) int
psx_gen_run_again(CPUState* cpu, const PsxGenRun* run, PsxGenHold* hold) {
    if (!hold->on) {
        uint32_t turn; /* apart from the hold, which stays in registers */
        if (!psx_gen_run_hold(cpu, run, psx_gen_hold_checks(hold), &turn, hold->stores)) return 0;
        /* No check is made while the hold is off. */
        hold->turn = hold->left = turn;
        hold->on = 1;
    }
    /* psx_cyc_batch_folds_quietly, its switches held. */
    const uint32_t b = g_psx_cyc_batch;
    if (b != 0 && (psx_next_service_cycle == 0 || psx_cycle_count + b >= psx_next_service_cycle))
        return 0;
    if (hold->left == 0) return 0;
    psx_cyc_batch_fold_quietly();
    hold->left--;
    return 1;
}

/* The clock of a held replay in locals until psx_gen_held_leave writes it back. It is taken only
   while the batch limit is 0, so a held pass need not note closing it, and the deadline cannot
   move while only replays run. A pass starts only while the whole pass, with the longest stalls
   its reads may make, ends short of the deadline (`limit`: the last clock from which it does), so
   the folds inside it need no test of their own. A held loop starts from an empty batch and every
   pass's check point empties it, so the compiler sees the batch as nothing at a pass's top; HI and
   LO share one 64-bit local, as a product leaves them, so a pass holds one register for both. */
typedef struct PsxGenClock {
    uint64_t count;
    uint64_t limit;
    uint32_t batch;
    uint64_t ready; /* cpu->muldiv_ready_cycle */
    uint64_t hilo;  /* HI in the high half, LO in the low */
} PsxGenClock;

static inline __attribute__((always_inline)) uint32_t psx_gen_held_hi(const PsxGenClock* c) {
    return (uint32_t)(c->hilo >> 32);
}
static inline __attribute__((always_inline)) uint32_t psx_gen_held_lo(const PsxGenClock* c) {
    return (uint32_t)c->hilo;
}
/* MTHI and MTLO in a held pass. */
static inline __attribute__((always_inline)) void psx_gen_held_set_hi(PsxGenClock* c, uint32_t v) {
    c->hilo = (uint64_t)v << 32 | (uint32_t)c->hilo;
}
static inline __attribute__((always_inline)) void psx_gen_held_set_lo(PsxGenClock* c, uint32_t v) {
    c->hilo = (c->hilo & 0xFFFFFFFF00000000ull) | v;
}

/* Whether a held pass may start on clock `c`. */
static inline __attribute__((always_inline)) int psx_gen_held_may_pass(const PsxGenClock* c) {
    return c->count + c->batch < c->limit;
}

/* With the hold on: the clock, and for a stretch that uses the multiply/divide unit (`unit`), the
   unit's state to locals. A stretch that folds the clock inside a pass (`folds`: at a byte load
   or at one of its `reads` multiply/divide reads) starts a pass only that far short of the
   deadline; one that does not folds only at its check point, which needs the deadline alone. 0
   (nothing changed) when the deadline is "at the next fold", which a held pass does not make,
   when not even the first pass ends short of it, or while the batch holds anything (the replay
   then makes one pass on the globals, whose check point empties it). */
static inline __attribute__((always_inline)) int
psx_gen_held_enter(PsxGenClock* c, const CPUState* cpu, const PsxGenRun* run, uint32_t reads,
                   int folds, int unit) {
    /* The batch cannot wrap: the replay found it takes the stretch's charges, or it is empty,
       and a stall folds it. */
    const uint64_t most = folds ? (uint64_t)run->cycles + (uint64_t)reads * PSX_GEN_STALL_MOST : 0;
    const uint64_t deadline = psx_next_service_cycle;
    if (g_psx_cyc_batch != 0 || g_psx_cyc_batch_limit != 0) return 0;
    c->count = psx_cycle_count;
    c->batch = 0;
    c->limit = deadline > most ? deadline - most : 0;
    if (folds ? !psx_gen_held_may_pass(c) : deadline == 0) return 0;
    if (!unit) return 1;
    c->ready = cpu->muldiv_ready_cycle;
    c->hilo = (uint64_t)cpu->hi << 32 | cpu->lo;
    return 1;
}

static inline __attribute__((always_inline)) void
psx_gen_held_leave(CPUState* cpu, const PsxGenClock* c, int unit) {
    __atomic_store_n(&psx_cycle_count, c->count, __ATOMIC_RELAXED);
    __atomic_store_n(&g_psx_cyc_batch, c->batch, __ATOMIC_RELAXED);
    if (!unit) return;
    cpu->muldiv_ready_cycle = c->ready;
    cpu->hi = psx_gen_held_hi(c);
    cpu->lo = psx_gen_held_lo(c);
}

/* MULT and MULTU in a held pass: as psx_gen_mult and the unit's own MULTU, the ready time from
   the local clock (a held replay has no native counter). */
static inline __attribute__((always_inline)) void psx_gen_held_mult(PsxGenClock* c, uint32_t rs,
                                                                    uint32_t rt, int is_signed) {
    c->hilo =
        is_signed ? (uint64_t)((int64_t)(int32_t)rs * (int64_t)(int32_t)rt) : (uint64_t)rs * rt;
    const uint32_t latency =
        is_signed ? psx_mult_latency_s_inline((int32_t)rs) : psx_mult_latency_u_inline(rs);
    c->ready = c->count + c->batch + latency;
}

/* psx_gen_run_stall on the local clock, inside a pass that psx_gen_held_may_pass let start: its
   fold stays short of the deadline and cannot wrap the batch. */
static inline __attribute__((always_inline)) int
psx_gen_held_stall(PsxGenClock* c, const PsxGenSnap* snap, uint32_t charged) {
    const uint32_t owed = snap->cycles - charged;
    const uint64_t now = c->count + c->batch + owed;
    const uint64_t gap = c->ready > now ? c->ready - now : 0;
    if (gap > PSX_GEN_STALL_MOST || !(snap->stall_fits >> gap & 1)) return 0;
    if (gap < 2) {
        c->batch += owed;
        if (gap == 1) c->ready--;
        return 1;
    }
    /* The fold takes the clock to the ready time; the batch is empty after it, whether it closed
       one (it held anything) or not. */
    c->count = c->ready;
    c->batch = 0;
    return 1;
}

/* psx_gen_run_load_byte on the local clock, inside a pass that psx_gen_held_may_pass let
   start. */
static inline __attribute__((always_inline)) int
psx_gen_held_load_byte(PsxGenClock* c, uint32_t address, const PsxGenSnap* snap, uint32_t charged) {
    if (!psx_cyc_ram_byte_direct(address) || g_psx_poll_proof != 0) return 0;
    c->count += (uint64_t)c->batch + (snap->cycles - charged) + snap->load;
    c->batch = 0;
    return 1;
}

/* psx_gen_run_done on the local clock: a held stretch leaves the record as it found it. */
static inline __attribute__((always_inline)) void
psx_gen_held_done(PsxGenClock* c, const PsxGenRun* run, uint32_t charged) {
    c->batch += run->cycles - charged;
}

/* psx_gen_run_again for a held pass, on the local clock: the check is the quiet one (the fold
   short of the deadline, not the polls' turn) and the next pass may start (`folds`: as given to
   psx_gen_held_enter; a pass that does not fold inside may start from an empty batch at once). */
static inline __attribute__((always_inline)) int psx_gen_held_again(PsxGenClock* c,
                                                                    PsxGenHold* hold, int folds) {
    const uint32_t b = c->batch;
    if ((b != 0 || folds) && !psx_gen_held_may_pass(c)) return 0;
    if (hold->left == 0) return 0;
    c->count += b;
    c->batch = 0;
    hold->left--;
    return 1;
}

/* A held pass's loads: while the hold is on, RAM is known to be read directly. */
static inline __attribute__((always_inline)) int psx_gen_held_ram(uint32_t address, uint32_t size) {
    return (address & (size - 1)) == 0 && (address & 0x1F800000u) == 0 && address < 0xC0000000u;
}
/* A replay's loads: the plain RAM access, or 0 to leave. `hold`: null, or the hold of a stretch
   that loops. */
static inline __attribute__((always_inline)) int psx_gen_run_ram(uint32_t address, uint32_t size,
                                                                 const PsxGenHold* hold) {
    if (hold && hold->on) return psx_gen_held_ram(address, size);
    return (address & (size - 1)) == 0 && psx_cyc_ram_fast_path(address);
}
static inline __attribute__((always_inline)) uint32_t psx_gen_run_read_word(uint32_t address) {
    uint32_t v;
    memcpy(&v, &ram[address & PSX_RAM_MASK], sizeof v);
    return v;
}
static inline __attribute__((always_inline)) uint32_t psx_gen_run_read_byte(uint32_t address) {
    return ram[address & PSX_RAM_MASK];
}
static inline __attribute__((always_inline)) uint32_t psx_gen_run_read_half(uint32_t address) {
    uint16_t v;
    memcpy(&v, &ram[address & PSX_RAM_MASK], sizeof v);
    return v;
}

/* A replay's store once it is found to be let (`hold`: null, or the hold of a stretch that loops):
   made by psx_ram_store_here, returning 0 having changed nothing when that refuses it. A store
   into a line found wholly quiet makes that line the hold's quiet line. */
static inline __attribute__((always_inline)) int
psx_gen_run_store_here(uint32_t address, uint32_t value, uint32_t width, uint32_t insn_pc,
                       PsxGenHold* hold) {
    const uint32_t before = g_debug_last_store_pc;
    g_debug_last_store_pc = insn_pc;
    if (psx_ram_store_here(address, value, width, 0)) {
        if (hold && psx_gen_ram_line_stores_quiet(address & PSX_RAM_MASK))
            hold->quiet_line = address >> 7;
        return 1;
    }
    g_debug_last_store_pc = before;
    return 0;
}

/* A held pass's stores: the record's bus functions and the quiet stores' switches are known to
   let the store, and a store into the line a store of this hold found wholly quiet is quiet too:
   only a store code coherence would note could change that verdict, and such a store leaves the
   replay. Returns 0 (nothing changed) to leave. */
static inline __attribute__((always_inline)) int psx_gen_held_store(uint32_t address,
                                                                    uint32_t value, uint32_t width,
                                                                    uint32_t insn_pc,
                                                                    PsxGenHold* hold) {
    if ((address & (width - 1)) != 0) return 0;
    const int card_status = width == 4 && insn_pc == PSX_BUS_CARD_STATUS_PC;
    if (!card_status && (address >> 7) == hold->quiet_line) {
        g_debug_last_store_pc = insn_pc;
        /* Counted at once, not in the hold: a pass's register locals need every register. */
        ++g_guest_store_count;
        psx_ram_put(address & PSX_RAM_MASK, value, width);
        return 1;
    }
    return psx_gen_run_store_here(address, value, width, insn_pc, hold);
}

/* A replay's stores: the quiet RAM store made, or 0 (nothing changed) to leave. `hold`: null, or
   the hold of a stretch that loops, which while on makes the store as psx_gen_held_store. */
static inline __attribute__((always_inline)) int psx_gen_run_store(CPUState* cpu, uint32_t address,
                                                                   uint32_t value, uint32_t width,
                                                                   uint32_t insn_pc,
                                                                   PsxGenHold* hold) {
    if (hold && hold->on) return psx_gen_held_store(address, value, width, insn_pc, hold);
    if ((address & (width - 1)) != 0) return 0;
    const PsxWriteFn own = width == 4   ? psx_write_word
                           : width == 2 ? psx_write_half
                                        : psx_write_byte;
    const PsxWriteFn fn = width == 4   ? cpu->write_word
                          : width == 2 ? cpu->write_half
                                       : cpu->write_byte;
    if (fn != own || !psx_ram_stores_may_be_quiet()) return 0;
    return psx_gen_run_store_here(address, value, width, insn_pc, hold);
}

#ifdef __cplusplus
}
#endif
