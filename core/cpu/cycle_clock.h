#pragma once
/* The guest clock: batched cycle charges, the service deadline and device catch-up. */
#include <stdint.h>

#include "core/cpu/cpu_state.h"
#include "core/lockstep.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_CYC_BATCH_MAX_LIMIT = 64,   /* an undeferred batch never grows past this */
    PSX_SERVICE_HORIZON = 0x4000,   /* the deadline never lies further ahead */
    PSX_LOCAL_ACC_MAX = 0x0FFFFFFF, /* a native counter is folded before passing this */
    PSX_CYCLES_PER_VBLANK = 564480,
};

/* The clock. While a catch-up runs it holds the time the devices have been stepped to. */
extern uint64_t psx_cycle_count;
extern uint32_t g_psx_cyc_batch;
extern uint32_t g_psx_cyc_batch_limit;
/* Nesting depth of generated-function bodies; while above 0 charges only accumulate. */
extern int32_t g_psx_cyc_bb_defer;
/* A counter owned by native code; while set, charges go there instead of the batch. */
extern uint32_t* g_psx_cyc_local_acc;
/* Clock value at which the devices are next caught up; 0 = at the next fold. */
extern uint64_t psx_next_service_cycle;
extern int32_t psx_in_device_service;
extern int32_t g_event_step_conservative;
/* Bound up to which poll-proof cycles may be added without a catch-up; 0 = none. A catch-up
   clears it. */
uint64_t psx_cycle_fast_limit(void);
void psx_set_cycle_fast_limit(uint64_t limit);

/* The post-load probe's counters of the catch-ups made while it is armed. */
typedef struct CatchupProbe {
    int32_t armed;
    uint64_t svc_calls;
    uint64_t adv_calls;
    uint64_t adv_sum;
    uint32_t adv_max_chunk;
} CatchupProbe;
CatchupProbe* psx_catchup_probe(void);

void psx_cyc_charge(uint32_t n);
/* The batch limit when a batch opens at clock `now`: never past the deadline `next_service`,
   never more than PSX_CYC_BATCH_MAX_LIMIT, 1 when the deadline has passed. */
static inline uint32_t psx_cyc_batch_limit_at(uint64_t now, uint64_t next_service) {
    if (next_service <= now) return 1;
    const uint64_t d = next_service - now;
    return d < PSX_CYC_BATCH_MAX_LIMIT ? (uint32_t)d : (uint32_t)PSX_CYC_BATCH_MAX_LIMIT;
}

/* Whether a charge of up to n cycles made now only adds to the batch of a running
   generated-function body: nothing (exact stepping, a device catch-up, a native counter) sends it
   elsewhere and the batch cannot wrap. Charges made then may be added up and charged at once. */
static inline __attribute__((always_inline)) int psx_cyc_charge_defers(uint32_t n) {
    const uint32_t batch = g_psx_cyc_batch;
    return g_psx_cyc_bb_defer > 0 && !g_psx_cyc_local_acc && !psx_in_device_service &&
           !g_event_step_conservative && !g_ls_replay_active && batch + n >= batch;
}

/* psx_cyc_charge with its common cases inline: the charge only adds to the batch (inside a
   generated-function body; or an open batch stays below its limit, or one opens below its limit)
   and nothing (exact stepping, a device catch-up, a native counter) sends it elsewhere. Every
   other case is psx_cyc_charge's own. */
static inline __attribute__((always_inline)) void psx_cyc_charge_inline(uint32_t n) {
    if (g_psx_cyc_local_acc || psx_in_device_service || g_event_step_conservative ||
        g_ls_replay_active) {
        psx_cyc_charge(n);
        return;
    }
    const uint32_t batch = g_psx_cyc_batch;
    if (g_psx_cyc_bb_defer > 0) {
        if (batch + n >= batch) {
            __atomic_store_n(&g_psx_cyc_batch, batch + n, __ATOMIC_RELAXED);
            return;
        }
    } else if (batch != 0) {
        const uint32_t limit = g_psx_cyc_batch_limit;
        if (batch < limit && n < limit - batch) {
            __atomic_store_n(&g_psx_cyc_batch, batch + n, __ATOMIC_RELAXED);
            return;
        }
    } else {
        const uint32_t limit = psx_cyc_batch_limit_at(
            __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED), psx_next_service_cycle);
        if (n < limit) {
            g_psx_cyc_batch_limit = limit;
            __atomic_store_n(&g_psx_cyc_batch, n, __ATOMIC_RELAXED);
            return;
        }
    }
    psx_cyc_charge(n);
}

void psx_cyc_batch_flush(void);
void psx_advance_cycles(uint32_t n);
void psx_advance_cycles_slow(uint32_t n);
void psx_devices_service_to_now(void);

/* The step every fold outside exact stepping ends in: the clock moves by n and the devices are
   caught up once it reaches their deadline (or there is none). */
static inline __attribute__((always_inline)) void psx_cyc_fold_plain(uint32_t n) {
    const uint64_t now = __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED) + n;
    __atomic_store_n(&psx_cycle_count, now, __ATOMIC_RELAXED);
    if (!psx_in_device_service && (psx_next_service_cycle == 0 || now >= psx_next_service_cycle))
        psx_devices_service_to_now();
}

/* psx_cyc_batch_flush with its common case inline: no native counter and no exact stepping, so
   the batch folds in one plain step. */
static inline __attribute__((always_inline)) void psx_cyc_batch_flush_inline(void) {
    if (g_psx_cyc_local_acc || g_event_step_conservative || g_ls_replay_active) {
        psx_cyc_batch_flush();
        return;
    }
    const uint32_t b = g_psx_cyc_batch;
    if (b == 0) return;
    __atomic_store_n(&g_psx_cyc_batch, 0u, __ATOMIC_RELAXED);
    g_psx_cyc_batch_limit = 0;
    psx_cyc_fold_plain(b);
}

/* Whether psx_cyc_batch_flush made now would only move the clock: no native counter, exact
   stepping or replay, and the batch stays short of the devices' deadline. */
static inline __attribute__((always_inline)) int psx_cyc_batch_folds_quietly(void) {
    if (g_psx_cyc_local_acc || g_event_step_conservative || g_ls_replay_active) return 0;
    const uint32_t b = g_psx_cyc_batch;
    return b == 0 || psx_in_device_service ||
           (psx_next_service_cycle != 0 && psx_cycle_count + b < psx_next_service_cycle);
}
/* psx_cyc_batch_flush for a caller that found psx_cyc_batch_folds_quietly and changed nothing
   since: the clock only moves. */
static inline __attribute__((always_inline)) void psx_cyc_batch_fold_quietly(void) {
    const uint32_t b = g_psx_cyc_batch;
    if (b == 0) return;
    __atomic_store_n(&g_psx_cyc_batch, 0u, __ATOMIC_RELAXED);
    g_psx_cyc_batch_limit = 0;
    __atomic_store_n(&psx_cycle_count, __atomic_load_n(&psx_cycle_count, __ATOMIC_RELAXED) + b,
                     __ATOMIC_RELAXED);
}

/* psx_advance_cycles with its common case inline: no exact stepping, and the batch and n fold
   together without wrapping. */
static inline __attribute__((always_inline)) void psx_advance_cycles_inline(uint32_t n) {
    const uint32_t b = g_psx_cyc_batch;
    if (g_event_step_conservative || g_ls_replay_active || b + n < b) {
        psx_advance_cycles(n);
        return;
    }
    if (b != 0) {
        __atomic_store_n(&g_psx_cyc_batch, 0u, __ATOMIC_RELAXED);
        g_psx_cyc_batch_limit = 0;
    }
    if (b + n != 0) psx_cyc_fold_plain(b + n);
}
/* Before a device register access: the device must see the present. */
void psx_devices_mmio_sync(void);
/* After it: the next device deadline as the access left the devices. */
void psx_devices_mmio_done(void);
/* The whole clock on the emulation thread: the clock plus the batch and the native counter, i.e.
   every cycle charged so far. Ready times (multiply/divide, GTE) are set and compared against
   this, so that the instructions charged between a start and its read hide the wait. */
static inline __attribute__((always_inline)) uint64_t psx_cycle_now(void) {
    uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    if (const uint32_t* acc = g_psx_cyc_local_acc) now += *acc;
    return now;
}
/* Clock plus everything charged but not folded; safe to call from any thread (advisory). */
uint64_t psx_get_cycle_count(void);

int psx_cycle_replay_begin(uint64_t cycle);
uint64_t psx_cycle_replay_end(void);

void psx_event_step_conservative_env_init(void);
void psx_cycles_resync_after_restore(CPUState* cpu);
/* Forgets every charge not yet folded into the clock (the native counter is zeroed and
   detached, the batch dropped, no body counted as running): native frames were unwound. */
void psx_cycles_drop_unfolded(void);
void psx_cycles_reset_for_boot(void);

void psx_cycles_watchdog_fire(void);
void psx_cycles_pc_sample_fire(void);

#ifdef __cplusplus
}
#endif
