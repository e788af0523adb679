#pragma once
/* Timed runs of generated code: a stretch is timed once by its exact copy, then replayed by its
   fast copy while its entry load-delay record matches; a replay that cannot go on as timed leaves
   with the timed pass's record and charges. */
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

/* No unit result waits longer than a division. */
enum { PSX_GEN_STALL_MOST = PSX_DIV_LATENCY };

typedef struct PsxGenSnap {
    uint8_t record[PSX_GEN_RECORD_BYTES];
    uint8_t stall_in, stall_out;
    uint8_t load;
    uint8_t load_issue;
    uint32_t cycles;     /* since entry, stalls apart */
    uint64_t stall_fits; /* bit d: a stall of d cycles leaves the record as timed */
} PsxGenSnap;

typedef struct PsxGenRun {
    uint8_t entry[PSX_GEN_RECORD_BYTES];
    uint8_t exit[PSX_GEN_RECORD_BYTES];
    uint8_t valid;
    uint8_t steady;
    uint32_t cycles;
    uint32_t icache_gen; /* 0: cache model off */
    uint64_t times;      /* the exit record's version */
    /* a stretch found to go straight on to this one, at its link_times */
    const struct PsxGenRun* link;
    uint64_t link_times;
} PsxGenRun;

typedef struct PsxGenRec {
    int on;
    uint64_t base;
    uint64_t folded;
    uint64_t stalls;
    uint32_t icache_gen;
} PsxGenRec;

/* Kept from a looping replay's entry to its leaving; the polls' turn counts down so that a pass
   tests and moves one register. The check points a held pass's clock lets through for sure are
   taken from `left` in advance and counted down in `sure`, so that such a check point tests and
   moves one register too. What a held pass's clock only reads (its limit, its worst pass, the
   charge after its last fold) is kept here, not in the clock: a held loop keeps its clock in
   registers, and these stay in memory for the rare paths that read them. */
typedef struct PsxGenHold {
    int on;
    uint32_t quiet_page;
    uint32_t turn;
    uint32_t left;
    uint32_t sure;
    int stores;
    int around;    /* found to go on held around its outer loop: nothing held changes that */
    uint32_t mark; /* left + sure when the held loop last counted its stores */
    uint64_t rest; /* see psx_gen_held_rest */
    uint64_t limit;
    uint64_t worst; /* the most a pass moves the clock */
} PsxGenHold;

enum { PSX_GEN_NO_PAGE = 0xFFFFFFFFu };

static inline __attribute__((always_inline)) void psx_gen_hold_open(PsxGenHold* hold, int stores) {
    hold->on = 0;
    hold->stores = stores;
    hold->quiet_page = PSX_GEN_NO_PAGE;
    hold->turn = 0;
    hold->left = 0;
    hold->sure = 0;
    hold->around = 0;
    hold->mark = 0;
    hold->rest = 0;
    hold->limit = 0;
    hold->worst = 0;
}

static inline __attribute__((always_inline)) uint32_t psx_gen_hold_left(const PsxGenHold* hold) {
    return hold->left + hold->sure;
}

static inline __attribute__((always_inline)) uint32_t psx_gen_hold_checks(const PsxGenHold* hold) {
    return hold->turn - psx_gen_hold_left(hold);
}

static inline __attribute__((always_inline)) void psx_gen_hold_close(PsxGenHold* hold) {
    const uint32_t checks = psx_gen_hold_checks(hold);
    if (checks) {
        s_irq_path_entry += checks;
        s_irq_path_fast_none += checks;
        __atomic_store_n(&g_irq_fast_maintenance, g_irq_fast_maintenance + checks,
                         __ATOMIC_RELAXED);
    }
}

/* The verdict holds while nothing but such stores changes RAM. */
static inline int psx_gen_ram_page_stores_quiet(uint32_t off) {
    const uint32_t lo = off & ~4095u, page = lo >> 12, bit = 1u << (page & 31);
    if ((g_dirty_ram_exec_page_bitmap[page >> 5] | g_ram_store_watch_page_bitmap[page >> 5]) & bit)
        return 0;
    if (lo < PSX_KERNEL_AREA_END) return 0;
    if (text_ref_image && lo < text_ref_hi && lo + 4096 > text_ref_lo) return 0;
    uint32_t blocks = 0;
    for (uint32_t i = 0; i < 4096 / 128; ++i)
        blocks |= g_interp_block_words[(lo >> 7) + i];
    return blocks == 0;
}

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

static inline __attribute__((always_inline)) void
psx_gen_run_done(CPUState* cpu, const PsxGenRun* run, uint32_t charged) {
    if (!run->steady) memcpy(cpu->ld_credit, run->exit, PSX_GEN_RECORD_BYTES);
    psx_gen_run_charge(run->cycles - charged);
}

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

static inline uint32_t psx_gen_run_charged(const PsxGenRec* rec) {
    return (uint32_t)(psx_cycle_count + g_psx_cyc_batch - rec->base - rec->stalls);
}

static inline void psx_gen_run_snap(const CPUState* cpu, const PsxGenRec* rec, PsxGenSnap* snap) {
    if (!rec->on) return;
    memcpy(snap->record, cpu->ld_credit, PSX_GEN_RECORD_BYTES);
    snap->cycles = psx_gen_run_charged(rec);
}

static inline __attribute__((always_inline)) int psx_gen_run_stall_folds_quietly(uint32_t owed,
                                                                                 uint32_t d) {
    const uint64_t add = (uint64_t)g_psx_cyc_batch + owed + d;
    return add <= 0xFFFFFFFFu && psx_next_service_cycle != 0 &&
           psx_cycle_count + add < psx_next_service_cycle;
}

static inline __attribute__((always_inline)) uint32_t psx_gen_run_stall_left(uint32_t c,
                                                                             uint32_t d) {
    return d < 2 ? c : d >= c ? 0 : c - d;
}

uint64_t psx_gen_stall_fits(uint32_t in, uint32_t out);

/* A stall that would service the devices stops the timing. */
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
    const uint32_t held = g_psx_cyc_batch + owed;
    const uint64_t moved = (uint64_t)held + d;
    if (held != 0) {
        __atomic_store_n(&g_psx_cyc_batch, 0u, __ATOMIC_RELAXED);
        g_psx_cyc_batch_limit = 0;
    }
    __atomic_store_n(&psx_cycle_count, psx_cycle_count + moved, __ATOMIC_RELAXED);
    return 1;
}

static inline __attribute__((always_inline)) void
psx_gen_run_note_load(PsxGenRec* rec, uint32_t address, uint32_t size) {
    if ((address & (size - 1)) != 0 || !psx_cyc_ram_fast_path(address)) rec->on = 0;
}

/* Timed only when the fold, at a RAM byte load's worst cost, meets no deadline. */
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

static inline void psx_gen_run_byte_timed(PsxGenRec* rec, PsxGenSnap* snap) {
    if (!rec->on) return;
    snap->load = (uint8_t)(psx_gen_run_charged(rec) - snap->cycles);
    rec->folded = psx_cycle_count;
}

static inline __attribute__((always_inline)) int
psx_gen_run_load_byte(uint32_t address, const PsxGenSnap* snap, uint32_t charged) {
    if (!psx_cyc_ram_byte_direct(address) || g_psx_poll_proof != 0) return 0;
    const uint32_t owed = snap->cycles - charged;
    if (!psx_gen_run_stall_folds_quietly(owed, snap->load)) return 0;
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

/* The entry comparison is kept per version of prev's exit record. */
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

static inline __attribute__((always_inline)) int
psx_gen_run_check_linked(CPUState* cpu, const PsxGenRun* prev, PsxGenRun* next, uint32_t pc) {
    if (!psx_cyc_batch_folds_quietly() || !psx_check_interrupts_would_be_quiet(cpu) ||
        !psx_gen_run_linked(prev, next, pc))
        return 0;
    psx_cyc_batch_fold_quietly();
    psx_check_interrupts_count_quiet();
    return 1;
}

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
    /* The first check c with (counted + c + 1) & mask == 0. */
    const uint32_t mask = g_idle_check_mask;
    if ((mask & (mask + 1)) != 0) return 0;
    const uint32_t turn = (0u - (g_irq_fast_maintenance + 1)) & mask;
    if (turn < checks) return 0;
    *polls_turn = turn;
    return 1;
}
int psx_gen_run_hold(const CPUState* cpu, const PsxGenRun* run, uint32_t checks,
                     uint32_t* polls_turn, int stores);

/* Nothing a pass does before its branch can change what the hold tests. */
static inline __attribute__((always_inline)) int
psx_gen_hold_take(const CPUState* cpu, const PsxGenRun* run, PsxGenHold* hold) {
    uint32_t turn;
    if (!psx_gen_run_hold_inline(cpu, run, 0, &turn, hold->stores)) return 0;
    hold->turn = hold->left = turn;
    hold->on = 1;
    return 1;
}

static inline __attribute__((always_inline)) int
psx_gen_run_again(CPUState* cpu, const PsxGenRun* run, PsxGenHold* hold) {
    if (!hold->on) {
        uint32_t turn;
        if (!psx_gen_run_hold(cpu, run, psx_gen_hold_checks(hold), &turn, hold->stores)) return 0;
        hold->turn = hold->left = turn;
        hold->on = 1;
    }
    const uint32_t b = g_psx_cyc_batch;
    if (b != 0 && (psx_next_service_cycle == 0 || psx_cycle_count + b >= psx_next_service_cycle))
        return 0;
    if (hold->left == 0) return 0;
    psx_cyc_batch_fold_quietly();
    hold->left--;
    return 1;
}

/* Taken only with the batch limit at 0, and the deadline cannot move while only replays run:
   a pass that starts short of the hold's `limit` needs no test at its folds. */
typedef struct PsxGenClock {
    uint64_t count;
    uint32_t batch;
    uint64_t ready;
    uint64_t hilo;
    uint32_t sure; /* the hold's `sure` while it is held */
    /* Nothing a held pass runs changes what lets a byte load read RAM directly but its
       address: a held loop with byte loads asks once, as its function starts
       (psx_gen_held_bytes_direct). */
    int bytes_direct;
} PsxGenClock;

static inline __attribute__((always_inline)) uint32_t psx_gen_held_hi(const PsxGenClock* c) {
    return (uint32_t)(c->hilo >> 32);
}
static inline __attribute__((always_inline)) uint32_t psx_gen_held_lo(const PsxGenClock* c) {
    return (uint32_t)c->hilo;
}
static inline __attribute__((always_inline)) void psx_gen_held_set_hi(PsxGenClock* c, uint32_t v) {
    c->hilo = (uint64_t)v << 32 | (uint32_t)c->hilo;
}
static inline __attribute__((always_inline)) void psx_gen_held_set_lo(PsxGenClock* c, uint32_t v) {
    c->hilo = (c->hilo & 0xFFFFFFFF00000000ull) | v;
}

static inline __attribute__((always_inline)) int psx_gen_held_may_pass(const PsxGenClock* c,
                                                                       const PsxGenHold* hold) {
    return c->count + c->batch < hold->limit;
}

/* From a pass that may start at `count`, each pass moves the clock by at most `worst`: the check
   point of the jth pass on lets the next start for sure while count + j * worst stays short of
   the limit and the polls' turn is further than j checks away. */
static inline __attribute__((always_inline)) uint32_t
psx_gen_held_sure(uint64_t count, uint64_t limit, uint64_t worst, uint32_t left) {
    if (count >= limit || worst > 0xFFFFFFFFu) return 0;
    const uint64_t room = limit - count - 1;
    if (room >= worst * left) return left;
    return (uint32_t)(room / worst);
}

/* Whether a byte load at an address in RAM reads it directly (psx_cyc_ram_byte_direct). */
static inline __attribute__((always_inline)) int psx_gen_held_bytes_direct(void) {
    return !g_ls_mode && !g_ls_replay_active && !g_ds_recording && !g_ram_read_watch_active &&
           g_dma_exec_depth <= 0 && g_psx_poll_proof == 0;
}

/* A batch short of the deadline folds here, as the first pass's quiet check point would have
   folded it: otherwise a loop entered with charges pending (every entry that follows other code)
   made its first pass on the globals. `stalls` is the most a pass's multiply/divide reads may
   stall it: with the pass's charges, what keeps a held pass's folds short of the deadline. */
static inline __attribute__((always_inline)) int
psx_gen_held_enter(PsxGenClock* c, PsxGenHold* hold, const CPUState* cpu, const PsxGenRun* run,
                   uint32_t stalls, int folds, int unit) {
    const uint64_t most = folds ? (uint64_t)run->cycles + stalls : 0;
    const uint64_t deadline = psx_next_service_cycle;
    const uint32_t b = g_psx_cyc_batch;
    if (g_psx_cyc_batch_limit != 0 ||
        (b != 0 && (deadline == 0 || psx_cycle_count + b >= deadline)))
        return 0;
    c->count = psx_cycle_count + b;
    c->batch = 0;
    hold->limit = deadline > most ? deadline - most : 0;
    hold->worst = folds ? most : run->cycles;
    if (folds ? !psx_gen_held_may_pass(c, hold) : deadline == 0) return 0;
    if (b != 0) {
        __atomic_store_n(&g_psx_cyc_batch, 0u, __ATOMIC_RELAXED);
        __atomic_store_n(&psx_cycle_count, c->count, __ATOMIC_RELAXED);
    }
    const uint32_t left = psx_gen_hold_left(hold);
    c->sure = psx_gen_held_sure(c->count, hold->limit, hold->worst, left);
    hold->left = left - c->sure;
    hold->sure = 0;
    if (!unit) return 1;
    c->ready = cpu->muldiv_ready_cycle;
    c->hilo = (uint64_t)cpu->hi << 32 | cpu->lo;
    return 1;
}

static inline __attribute__((always_inline)) void
psx_gen_held_leave(CPUState* cpu, const PsxGenClock* c, PsxGenHold* hold, int unit) {
    hold->sure = c->sure;
    __atomic_store_n(&psx_cycle_count, c->count, __ATOMIC_RELAXED);
    __atomic_store_n(&g_psx_cyc_batch, c->batch, __ATOMIC_RELAXED);
    if (!unit) return;
    cpu->muldiv_ready_cycle = c->ready;
    cpu->hi = psx_gen_held_hi(c);
    cpu->lo = psx_gen_held_lo(c);
}

/* Sets the unit's results; returns the index of its latency in PSX_MULT_LATENCY_BY_TOP. */
static inline __attribute__((always_inline)) uint64_t
psx_gen_held_product(PsxGenClock* c, uint32_t rs, uint32_t rt, int is_signed) {
    c->hilo =
        is_signed ? (uint64_t)((int64_t)(int32_t)rs * (int64_t)(int32_t)rt) : (uint64_t)rs * rt;
    return psx_mult_top_wide(rs, is_signed);
}

static inline __attribute__((always_inline)) void psx_gen_held_mult(PsxGenClock* c, uint32_t rs,
                                                                    uint32_t rt, int is_signed) {
    const uint64_t top = psx_gen_held_product(c, rs, rt, is_signed);
    c->ready = c->count + c->batch + PSX_MULT_LATENCY_BY_TOP[top];
}

/* A read that owes `owed` and finds the unit `gap` cycles from ready. */
static inline __attribute__((always_inline)) int
psx_gen_held_stall_gap(PsxGenClock* c, const PsxGenSnap* snap, uint32_t owed, uint64_t gap) {
    if (gap > PSX_GEN_STALL_MOST || !(snap->stall_fits >> gap & 1)) return 0;
    if (gap < 2) {
        c->batch += owed;
        if (gap == 1) c->ready--;
        return 1;
    }
    c->count = c->ready;
    c->batch = 0;
    return 1;
}

static inline __attribute__((always_inline)) int
psx_gen_held_stall(PsxGenClock* c, const PsxGenSnap* snap, uint32_t charged) {
    const uint32_t owed = snap->cycles - charged;
    const uint64_t now = c->count + c->batch + owed;
    return psx_gen_held_stall_gap(c, snap, owed, c->ready > now ? c->ready - now : 0);
}

/* psx_gen_held_stall for a read whose multiply's wait (its latency and the charges between
   them) is known: the clock has not moved since the multiply, so ready - now is wait - owed. */
static inline __attribute__((always_inline)) int
psx_gen_held_stall_wait(PsxGenClock* c, const PsxGenSnap* snap, uint32_t charged, uint32_t wait) {
    const uint32_t owed = snap->cycles - charged;
    return psx_gen_held_stall_gap(c, snap, owed, wait > owed ? wait - owed : 0);
}

/* A multiply whose read follows with nothing between that moves the clock: within a hold the
   charges between them and what the read owes stay as they were timed, so the read's stall
   depends only on the latency, i.e. on the operand's top bit. Worked out once per hold for
   every top bit, a pass's read tests one flag where it compared counts. */
typedef struct PsxGenWaits {
    uint32_t wait[32]; /* by the operand's top bit: the latency and the charges up to the read */
    /* by top bit: the read waits 2 or more cycles and leaves the record as timed (a byte that a
       pass compares where it is, beside the index it has for the wait) */
    uint8_t stalls[32];
} PsxGenWaits;

void psx_gen_held_waits(PsxGenWaits* w, const PsxGenSnap* snap, uint32_t charged, uint32_t charges);

/* The waits a hold's entry worked out, kept for the next entry that finds the same read: a held
   loop's hold is left and taken again at every poll and deadline, and its entries found them
   the same nearly every time. */
typedef struct PsxGenWaitsKept {
    PsxGenWaits waits;
    uint64_t fits;
    uint32_t owed, charges;
    int made;
} PsxGenWaitsKept;

static inline __attribute__((always_inline)) void
psx_gen_held_waits_kept(PsxGenWaits* w, PsxGenWaitsKept* kept, const PsxGenSnap* snap,
                        uint32_t charged, uint32_t charges) {
    const uint32_t owed = snap->cycles - charged;
    if (!kept->made || kept->owed != owed || kept->charges != charges ||
        kept->fits != snap->stall_fits) {
        psx_gen_held_waits(&kept->waits, snap, charged, charges);
        kept->fits = snap->stall_fits;
        kept->owed = owed;
        kept->charges = charges;
        kept->made = 1;
    }
    *w = kept->waits;
}

/* psx_gen_held_mult with the hold's waits; returns the operand's top bit for the read. */
static inline __attribute__((always_inline)) uint64_t
psx_gen_held_mult_top(PsxGenClock* c, const PsxGenWaits* w, uint32_t rs, uint32_t rt,
                      int is_signed) {
    const uint64_t top = psx_gen_held_product(c, rs, rt, is_signed);
    c->ready = c->count + c->batch + w->wait[top];
    return top;
}

/* The rare paths of a held pass are out of line, and the clock goes to them through memory: a
   held loop runs in a function of its own whose registers hold the clock, and a value kept in a
   register across a call the loop makes takes one of the few registers a call preserves. They
   are in every unit, so that the compiler knows which registers they use (-fipa-ra) and keeps
   the loop's other values in the rest. */
static inline __attribute__((noinline)) int
psx_gen_held_stall_rare(PsxGenClock* c, const PsxGenWaits* w, const PsxGenSnap* snap,
                        uint32_t charged, uint64_t top) {
    return psx_gen_held_stall_wait(c, snap, charged, w->wait[top]);
}

static inline __attribute__((noinline)) int psx_gen_held_again_rare(PsxGenClock* c,
                                                                    PsxGenHold* hold, int folds) {
    const uint32_t b = c->batch;
    if ((b != 0 || folds) && !psx_gen_held_may_pass(c, hold)) return 0;
    if (hold->left == 0) return 0;
    c->count += b;
    c->batch = 0;
    hold->left--;
    c->sure = psx_gen_held_sure(c->count, hold->limit, hold->worst, hold->left);
    hold->left -= c->sure;
    return 1;
}

/* psx_gen_held_stall_wait for the read of a multiply whose operand's top bit is `top`. */
static inline __attribute__((always_inline)) int
psx_gen_held_stall_top(PsxGenClock* c, const PsxGenWaits* w, const PsxGenSnap* snap,
                       uint32_t charged, uint64_t top) {
    if (__builtin_expect(w->stalls[top] != 0, 1)) {
        c->count = c->ready;
        c->batch = 0;
        return 1;
    }
    PsxGenClock kept = *c;
    const int made = psx_gen_held_stall_rare(&kept, w, snap, charged, top);
    *c = kept;
    return made;
}

static inline __attribute__((always_inline)) int
psx_gen_held_load_byte(PsxGenClock* c, uint32_t address, const PsxGenSnap* snap, uint32_t charged) {
    if (!c->bytes_direct || (address & 0x1F800000u) != 0 || address > 0xBFFFFFFFu) return 0;
    c->count += (uint64_t)c->batch + (snap->cycles - charged) + snap->load;
    c->batch = 0;
    return 1;
}

/* What a pass charges after its last fold, the same for every pass of a hold. */
static inline __attribute__((always_inline)) void
psx_gen_held_rest(PsxGenHold* hold, const PsxGenRun* run, uint32_t charged) {
    hold->rest = run->cycles - charged;
}

static inline __attribute__((always_inline)) void psx_gen_held_done_rest(PsxGenClock* c,
                                                                         const PsxGenHold* hold) {
    c->batch += hold->rest;
}

static inline __attribute__((always_inline)) void
psx_gen_held_done(PsxGenClock* c, const PsxGenRun* run, uint32_t charged) {
    c->batch += run->cycles - charged;
}

static inline __attribute__((always_inline)) int psx_gen_held_again(PsxGenClock* c,
                                                                    PsxGenHold* hold, int folds) {
    /* Past the sure check points: psx_gen_held_again_rare. */
    if (__builtin_expect(c->sure != 0, 1)) {
        c->sure--;
        c->count += c->batch;
        c->batch = 0;
        return 1;
    }
    PsxGenClock kept = *c;
    if (!psx_gen_held_again_rare(&kept, hold, folds)) return 0;
    *c = kept;
    c->batch = 0; /* as the rare path leaves it: a pass then starts with none */
    return 1;
}

/* psx_gen_held_done_rest and psx_gen_held_again in one: the pass's closing charge goes straight
   into the count at a sure check point. */
static inline __attribute__((always_inline)) int
psx_gen_held_again_rest(PsxGenClock* c, PsxGenHold* hold, int folds) {
    if (__builtin_expect(c->sure != 0, 1)) {
        c->sure--;
        c->count += c->batch + hold->rest;
        c->batch = 0;
        return 1;
    }
    psx_gen_held_done_rest(c, hold);
    return psx_gen_held_again(c, hold, folds);
}

/* A held loop that falls out may go on held through stretches that link back to its top: one
   stretch between two check points then moves the clock by at most `worst`, and the check points
   counted sure on a smaller worst are counted again. The stretches' links and steadiness, once
   found, hold while the hold does: only an exact copy changes them. */
static inline __attribute__((always_inline)) int
psx_gen_held_around(PsxGenClock* c, PsxGenHold* hold, uint64_t worst) {
    if (__builtin_expect(worst > hold->worst, 0)) {
        hold->worst = worst;
        hold->left += c->sure;
        c->sure = 0;
    }
    hold->around = 1;
    return 1;
}

/* A pass that makes no way out before its check point and reads no clock there, entered with a
   batch: a sure check point folds the batch with the pass's charges, and so may the entry,
   which leaves the pass's every way in with none. */
static inline __attribute__((always_inline)) int psx_gen_held_fold_sure(PsxGenClock* c) {
    if (__builtin_expect(c->sure == 0, 0)) return 0;
    c->count += c->batch;
    c->batch = 0;
    return 1;
}

/* Such a stretch's byte load: no pass's start test covers its fold. */
static inline __attribute__((always_inline)) int
psx_gen_held_load_byte_short(PsxGenClock* c, const PsxGenHold* hold, uint32_t address,
                             const PsxGenSnap* snap, uint32_t charged) {
    if (c->count + c->batch + (snap->cycles - charged) + snap->load >= hold->limit) return 0;
    return psx_gen_held_load_byte(c, address, snap, charged);
}

static inline __attribute__((always_inline)) int psx_gen_held_ram(uint32_t address, uint32_t size) {
    return (address & (size - 1)) == 0 && (address & 0x1F800000u) == 0 && address < 0xC0000000u;
}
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

/* A store into a page found wholly quiet makes it the hold's quiet page. */
static inline __attribute__((always_inline)) int
psx_gen_run_store_here(uint32_t address, uint32_t value, uint32_t width, uint32_t insn_pc,
                       PsxGenHold* hold) {
    const uint32_t before = g_debug_last_store_pc;
    g_debug_last_store_pc = insn_pc;
    if (psx_ram_store_here(address, value, width, 0)) {
        if (hold && (address >> 12) != hold->quiet_page &&
            psx_gen_ram_page_stores_quiet(address & PSX_RAM_MASK))
            hold->quiet_page = address >> 12;
        return 1;
    }
    g_debug_last_store_pc = before;
    return 0;
}

/* Only a store code coherence would note can change the quiet page's verdict, and such a store
   leaves the replay. A held loop's stores stay in its quiet page pass after pass: returns
   whether the store was one such (an aligned one, which the caller has checked), made without
   its count and instruction address (see psx_gen_held_stores_made). */
static inline __attribute__((always_inline)) int
psx_gen_held_store_put(uint32_t address, uint32_t value, uint32_t width, uint32_t insn_pc,
                       const PsxGenHold* hold) {
    const int card_status = width == 4 && insn_pc == PSX_BUS_CARD_STATUS_PC;
    if (__builtin_expect(card_status || (address >> 12) != hold->quiet_page, 0)) return 0;
    psx_ram_put(address & PSX_RAM_MASK, value, width);
    return 1;
}

static inline __attribute__((always_inline)) int
psx_gen_held_store_quiet(uint32_t address, uint32_t value, uint32_t width, uint32_t insn_pc,
                         const PsxGenHold* hold) {
    if (!psx_gen_held_store_put(address, value, width, insn_pc, hold)) return 0;
    g_debug_last_store_pc = insn_pc;
    ++g_guest_store_count;
    return 1;
}

/* `kept` is the caller's clock, which the call only makes it keep in memory. The store is
   counted with its pass, as the quiet ones are. */
static inline __attribute__((noinline)) int
psx_gen_held_store_miss(uint32_t address, uint32_t value, uint32_t width, uint32_t insn_pc,
                        PsxGenHold* hold, PsxGenClock* kept) {
    __asm__ volatile("" : : "r"(kept) : "memory");
    const int made = psx_gen_run_store_here(address, value, width, insn_pc, hold);
    if (made) --g_guest_store_count;
    return made;
}

/* A held pass's store. Nothing reads the store count or the last store's address while a hold
   is on (no guest code and no device runs in it), so the held loop leaves both to its way out:
   two writes of memory a pass fewer (psx_gen_held_stores_made). */
static inline __attribute__((always_inline)) int
psx_gen_held_store(PsxGenClock* c, uint32_t address, uint32_t value, uint32_t width,
                   uint32_t insn_pc, PsxGenHold* hold) {
    if ((address & (width - 1)) != 0) return 0;
    if (psx_gen_held_store_put(address, value, width, insn_pc, hold)) return 1;
    PsxGenClock kept = *c;
    const int made = psx_gen_held_store_miss(address, value, width, insn_pc, hold, &kept);
    *c = kept;
    return made;
}

/* Each check point a held loop passes takes one from the hold's left and sure together, and every
   pass that reaches its check point has made all its stores: from the mark, the passes since
   are known without a count of their own. */
static inline __attribute__((always_inline)) void psx_gen_held_mark(const PsxGenClock* c,
                                                                    PsxGenHold* hold) {
    hold->mark = hold->left + c->sure;
}

/* The stores of the passes since the mark, each making `per_pass`, and `in_pass` of the pass a
   way out leaves (those before its check point, or all when the check point let it go no
   further); `pc` names the last of them. Marks again. */
static inline __attribute__((always_inline)) void
psx_gen_held_stores_made(const PsxGenClock* c, PsxGenHold* hold, uint32_t per_pass,
                         uint32_t in_pass, uint32_t pc) {
    const uint64_t made = (uint64_t)(hold->mark - (hold->left + c->sure)) * per_pass + in_pass;
    if (made != 0) {
        g_guest_store_count += made;
        g_debug_last_store_pc = pc;
    }
    psx_gen_held_mark(c, hold);
}

static inline __attribute__((always_inline)) int psx_gen_run_store(CPUState* cpu, uint32_t address,
                                                                   uint32_t value, uint32_t width,
                                                                   uint32_t insn_pc,
                                                                   PsxGenHold* hold) {
    if ((address & (width - 1)) != 0) return 0;
    if (hold && hold->on) {
        if (psx_gen_held_store_quiet(address, value, width, insn_pc, hold)) return 1;
        return psx_gen_run_store_here(address, value, width, insn_pc, hold);
    }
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
