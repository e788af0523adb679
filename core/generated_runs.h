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
       ...the stretch without its timing steps...        a leave: psx_gen_run_bail, goto its point
       psx_gen_run_done(cpu, &run); goto end;
     slow: psx_gen_run_open(cpu, &run, &rec);
       ...the stretch, exact, with psx_gen_run_snap at each point a replay may leave...
       psx_gen_run_close(&run, &rec);
     end:

   A multiply in a replay sets its ready time from the clock at the stretch's entry plus the
   cycles the timed pass had charged when it issued (its point's snapshot). MFHI and MFLO, whose
   stall may move the clock, end a stretch. */
#include "core/cpu_state.h"
#include "core/cycle_clock.h"
#include "core/icache.h"
#include "core/load_timing.h"
#include "core/ram_store.h"

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_GEN_RECORD_BYTES = 37 /* ld_credit through ld_pending_credit */ };

typedef struct PsxGenSnap {
    uint8_t record[PSX_GEN_RECORD_BYTES];
    uint32_t cycles; /* charged since the stretch's entry */
} PsxGenSnap;

typedef struct PsxGenRun {
    uint8_t entry[PSX_GEN_RECORD_BYTES];
    uint8_t exit[PSX_GEN_RECORD_BYTES];
    uint8_t valid;
    uint32_t cycles;
    uint32_t icache_gen; /* 0: timed with the cache model off */
} PsxGenRun;

/* A slow pass's state: whether it is timing its stretch, and the clock it started from. */
typedef struct PsxGenRec {
    int on;
    uint32_t batch;
    uint64_t folded;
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

static inline __attribute__((always_inline)) void psx_gen_run_done(CPUState* cpu,
                                                                   const PsxGenRun* run) {
    memcpy(cpu->ld_credit, run->exit, PSX_GEN_RECORD_BYTES);
    psx_gen_run_charge(run->cycles);
}

/* A replay leaves at a point: the timed pass's record and charges there. */
static inline void psx_gen_run_bail(CPUState* cpu, const PsxGenSnap* snap, PsxGenRec* rec) {
    memcpy(cpu->ld_credit, snap->record, PSX_GEN_RECORD_BYTES);
    psx_gen_run_charge(snap->cycles);
    rec->on = 0;
}

static inline void psx_gen_run_open(const CPUState* cpu, PsxGenRun* run, PsxGenRec* rec) {
    rec->on = psx_gen_run_clock_plain(0x10000);
    if (!rec->on) return;
    run->valid = 0;
    memcpy(run->entry, cpu->ld_credit, PSX_GEN_RECORD_BYTES);
    rec->batch = g_psx_cyc_batch;
    rec->folded = psx_cycle_count;
    rec->icache_gen = g_psx_icache_active > 0 ? g_psx_icache_gen : 0;
}

static inline void psx_gen_run_snap(const CPUState* cpu, const PsxGenRec* rec, PsxGenSnap* snap) {
    if (!rec->on) return;
    memcpy(snap->record, cpu->ld_credit, PSX_GEN_RECORD_BYTES);
    snap->cycles = g_psx_cyc_batch - rec->batch;
}

/* A slow pass's load: the replay makes only the plain RAM access, so a pass that makes any
   other times nothing. */
static inline __attribute__((always_inline)) void
psx_gen_run_note_load(PsxGenRec* rec, uint32_t address, uint32_t size) {
    if ((address & (size - 1)) != 0 || !psx_cyc_ram_fast_path(address)) rec->on = 0;
}

static inline void psx_gen_run_close(const CPUState* cpu, PsxGenRun* run, const PsxGenRec* rec) {
    if (!rec->on || psx_cycle_count != rec->folded || g_psx_cyc_batch < rec->batch ||
        !psx_gen_run_clock_plain(0))
        return;
    const int32_t active = g_psx_icache_active;
    if (active < 0 || (active > 0 ? g_psx_icache_gen : 0) != rec->icache_gen) return;
    memcpy(run->exit, cpu->ld_credit, PSX_GEN_RECORD_BYTES);
    run->cycles = g_psx_cyc_batch - rec->batch;
    run->icache_gen = rec->icache_gen;
    run->valid = 1;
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

/* A replay's stores: the quiet RAM store made, or 0 (nothing changed) to leave. */
static inline __attribute__((always_inline)) int psx_gen_run_store(CPUState* cpu, uint32_t address,
                                                                   uint32_t value, uint32_t width,
                                                                   uint32_t insn_pc) {
    if ((address & (width - 1)) != 0) return 0;
    const PsxWriteFn own = width == 4   ? psx_write_word
                           : width == 2 ? psx_write_half
                                        : psx_write_byte;
    const PsxWriteFn fn = width == 4   ? cpu->write_word
                          : width == 2 ? cpu->write_half
                                       : cpu->write_byte;
    if (fn != own) return 0;
    const uint32_t before = g_debug_last_store_pc;
    g_debug_last_store_pc = insn_pc;
    if (psx_ram_store_quiet(address, value, width)) return 1;
    g_debug_last_store_pc = before;
    return 0;
}

#ifdef __cplusplus
}
#endif
