#pragma once
/* Timed runs of generated code: a straight stretch of a function whose timing steps read nothing
   but the load-delay record and the batch is worked out once, the exact way (its slow copy), and
   replayed (its fast copy) while the record at its entry is the one it was timed from. The
   replay charges the stretch's cycles and leaves its record at once; whatever it cannot make
   the way the timed pass did (a load or store that is not the plain RAM access, a changed cache
   or clock mode) leaves the replay at that instruction with the record and the charges of the
   timed pass there, and the slow copy goes on from it.

     static PsxGenRun run;  static PsxGenSnap snaps[k];   one per stretch, in its function
     if (!psx_gen_run_replay(cpu, &run)) goto slow;
     held = 0; fast:                                     a stretch that loops to its start
       ...the stretch without its timing steps...        a leave: psx_gen_run_bail, goto its point
       psx_gen_run_done(cpu, &run, charged);
       if (taken && psx_gen_run_again(cpu, &run, &held)) goto fast;   a stretch that loops
       goto end;
     slow: psx_gen_run_open(cpu, &run, &rec);
       ...the stretch, exact, with psx_gen_run_snap at each point a replay may leave...
       psx_gen_run_close(&run, &rec);
     end:

   A multiply in a replay sets its ready time from the clock at the stretch's entry plus the
   cycles the timed pass had charged when it issued (its point's snapshot). MFHI and MFLO stay
   inside a stretch: the replay charges what the stretch owes up to the read, works the stall out
   from the clock as it then stands, and goes on when that stall leaves the record as the timed
   pass's did and its fold meets no device deadline; the stall's cycles are the replay's own, so
   the snapshots count charges only. A stretch whose branch goes back to its own start and leaves
   the record as it found it replays again straight after a quiet check point
   (psx_gen_run_again), without the entry's comparisons. */
#include "core/cpu_state.h"
#include "core/cycle_clock.h"
#include "core/exception_entry.h"
#include "core/icache.h"
#include "core/load_timing.h"
#include "core/ram_store.h"
#include "core/unit_latency.h"

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_GEN_RECORD_BYTES = 37 /* ld_credit through ld_pending_credit */ };

typedef struct PsxGenSnap {
    uint8_t record[PSX_GEN_RECORD_BYTES];
    uint8_t stall_in, stall_out; /* a multiply/divide read: the absorbing credit before and
                                    after its stall */
    uint32_t cycles;             /* charged since the stretch's entry, stalls apart */
} PsxGenSnap;

typedef struct PsxGenRun {
    uint8_t entry[PSX_GEN_RECORD_BYTES];
    uint8_t exit[PSX_GEN_RECORD_BYTES];
    uint8_t valid;
    uint8_t steady; /* the exit record is the entry's */
    uint32_t cycles;
    uint32_t icache_gen; /* 0: timed with the cache model off */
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
    if (d >= 2) {
        rec->stalls += d;
        rec->folded = psx_cycle_count;
    }
}

/* A replay's MFHI or MFLO at the point `snap`, `charged` of the stretch's cycles charged so far:
   charges the rest up to it and makes the stall, returning 1, when the stall leaves the record as
   the timed pass's did and its fold stays short of the devices' deadline; else returns 0 having
   changed nothing, for the exact copy to go on from the point. */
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
    run->valid = 1;
}

/* Whether what a replay cannot change lets the stretch replay again after its branch: the record,
   the cache and the clock mode as timed, the interrupt state quiet (the polls' turn apart) and
   the quiet stores' switches open. */
int psx_gen_run_hold(const CPUState* cpu, const PsxGenRun* run);

/* After a replay of a stretch whose branch goes back to its own start: when the stretch leaves
   the record as it found it and may replay again (the cache and the clock mode as timed), and the
   branch's check point is the quiet one, makes that check and returns 1, for the replay to run
   again without the label's fetch (a hit: the cache is as timed) or the entry's comparisons;
   else returns 0 having changed nothing. `held` (0 at the replay's entry) keeps, from one pass to
   the next, that what a replay cannot change holds: the record, the cache and the clock mode as
   timed, the interrupt state quiet and the quiet stores' switches open; a pass then tests only
   the deadline and the polls' turn. */
static inline __attribute__((always_inline)) int
psx_gen_run_again(CPUState* cpu, const PsxGenRun* run, int* held) {
    if (!*held) {
        if (!psx_gen_run_hold(cpu, run)) return 0;
        *held = 1;
    }
    /* psx_cyc_batch_folds_quietly, its switches held. */
    const uint32_t b = g_psx_cyc_batch;
    if (b != 0 && (psx_next_service_cycle == 0 || psx_cycle_count + b >= psx_next_service_cycle))
        return 0;
    if (!psx_check_interrupts_polls_not_due()) return 0;
    psx_cyc_batch_fold_quietly();
    psx_check_interrupts_count_quiet();
    return 1;
}

/* A replay's loads: the plain RAM access, or 0 to leave. */
static inline __attribute__((always_inline)) int psx_gen_run_ram(uint32_t address, uint32_t size) {
    return (address & (size - 1)) == 0 && psx_cyc_ram_fast_path(address);
}
static inline __attribute__((always_inline)) uint32_t psx_gen_run_read_word(uint32_t address) {
    uint32_t v;
    memcpy(&v, &ram[address & PSX_RAM_MASK], sizeof v);
    return v;
}
static inline __attribute__((always_inline)) uint32_t psx_gen_run_read_half(uint32_t address) {
    uint16_t v;
    memcpy(&v, &ram[address & PSX_RAM_MASK], sizeof v);
    return v;
}

/* A replay's stores: the quiet RAM store made, or 0 (nothing changed) to leave. `held`: the
   record's bus functions and the quiet stores' switches are known to let it (psx_gen_run_again). */
static inline __attribute__((always_inline)) int psx_gen_run_store(CPUState* cpu, uint32_t address,
                                                                   uint32_t value, uint32_t width,
                                                                   uint32_t insn_pc, int held) {
    if ((address & (width - 1)) != 0) return 0;
    if (!held) {
        const PsxWriteFn own = width == 4   ? psx_write_word
                               : width == 2 ? psx_write_half
                                            : psx_write_byte;
        const PsxWriteFn fn = width == 4   ? cpu->write_word
                              : width == 2 ? cpu->write_half
                                           : cpu->write_byte;
        if (fn != own || !psx_ram_stores_may_be_quiet()) return 0;
    }
    const uint32_t before = g_debug_last_store_pc;
    g_debug_last_store_pc = insn_pc;
    if (psx_ram_store_here(address, value, width, 0)) return 1;
    g_debug_last_store_pc = before;
    return 0;
}

#ifdef __cplusplus
}
#endif
