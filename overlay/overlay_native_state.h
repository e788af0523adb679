#pragma once
/* Native overlay calls in progress: what each call changed on the way in, so that a normal return
   and an escape by long jump both put back the frame they return to. Emulation thread only. */
#include "core/cpu/cpu_state.h"
#include "overlay/overlay_loader_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    OVERLAY_ACTIVE_CAP = 64,
    OVERLAY_NRING = 16384,
};

typedef struct NativeCallRecord {
    uint32_t addr;
    uint32_t crc;
    uint32_t frame;
    uint64_t seq;
    int32_t returned;
} NativeCallRecord;

/* One native call on the host stack, with the values it replaced. */
typedef struct OverlayNativeFrame {
    int32_t cand;
    uint32_t prev_inprogress;
    OverlayFlushFn prev_flush;
    uint32_t prev_phase;
    int prev_unit_depth;
    uint64_t epoch; /* exception-entry epoch when the call began */
    uint32_t ring_slot;
} OverlayNativeFrame;

/* Interrupt check points of native code, by what they decided. */
enum {
    OVERLAY_CI_UNIT = 0,
    OVERLAY_CI_SUPPRESSED,
    OVERLAY_CI_NOTHING_PENDING,
    OVERLAY_CI_SR_DISABLED,
    OVERLAY_CI_NO_DELIVERY,
    OVERLAY_CI_ENTERED,
    OVERLAY_CI_KINDS
};

typedef struct OverlayHotSlot {
    uint32_t entry;
    uint64_t calls;
} OverlayHotSlot;

typedef struct OverlayNativeState {
    uint32_t inprogress;
    OverlayNativeFrame frames[OVERLAY_ACTIVE_CAP];
    int depth;
    int overflow;   /* calls made while the frame stack was full */
    int unit_entry; /* the next call was entered from the interpreter with unit deferral */
    NativeCallRecord ring[OVERLAY_NRING];
    uint64_t ring_pos;
    uint64_t calls_total;
    int bad_entry;
    uint32_t bad_owner, bad_pc;
    uint64_t bad_reports;
    uint64_t irq_calls, irq_suppressed;
    uint64_t ci[OVERLAY_CI_KINDS];
    uint64_t escapes;
    OverlayHotSlot hot[256];
} OverlayNativeState;
extern OverlayNativeState s_native;
void overlay_native_reset(void);

/* Runs candidate `cand` (validated by the caller) with `pc` as the caller left it; 1 when it ran,
   0 when it reported an entry it has no label for. */
int overlay_native_call(CPUState* cpu, int cand, uint32_t ring_addr);
/* The call itself: frame, flush and phase around the function, without counting it. */
void overlay_native_run(CPUState* cpu, int cand);
void overlay_hot_note(uint32_t entry);
uint64_t overlay_loader_take_hot_native(uint32_t* entry, uint64_t* calls);

/* Shadow comparison (diff mode). */
typedef struct ShadowDivergence {
    uint64_t seq;
    uint32_t entry;
    int32_t kind;
    int32_t index;
    uint64_t cycle_native, cycle_interp;
    uint32_t trace_ops, replay_ops;
    int32_t trace_kind;
    uint32_t trace_pc, trace_addr, trace_expected, trace_actual;
    int32_t reg;
    uint32_t reg_native, reg_interp;
    int32_t hi, lo;
    int64_t ram_off;
    uint32_t ram_native, ram_interp;
} ShadowDivergence;

enum { OVERLAY_SHADOW_RECORDS = 512 };

typedef struct OverlayShadowState {
    int in_shadow;
    int cand; /* set only while its native run is in progress */
    uint64_t epoch;
    int sched_bail;
    int saved_suppress, saved_native_exec, saved_phase, saved_call_bail;
    uint32_t saved_mmio_watch, saved_func_addr;
    uint64_t saved_irq_calls, saved_irq_suppressed;
    uint64_t calls, divergences, skipped, interior_gated, escapes, escapes_native;
    int detail_captured;
    uint32_t detail_entry;
    uint32_t detail_native[34], detail_interp[34]; /* gpr, hi, lo */
    ShadowDivergence records[OVERLAY_SHADOW_RECORDS];
    int nrecords;
} OverlayShadowState;
extern OverlayShadowState s_shadow;
void overlay_shadow_reset(void);
int overlay_shadow_active(void);
/* 1 when diff mode compares this candidate dispatched at this guest address. */
int overlay_shadow_selects(int cand, uint32_t address);
/* Runs the candidate's function interpreted and natively and compares; 1 (the interpreter's
   result stands). */
int overlay_shadow_run(CPUState* cpu, int cand, uint32_t address);
/* Ends a shadow run that an escape leaves; `all` ignores the epoch. */
void overlay_shadow_escape(uint64_t epoch, int all);
int overlay_loader_set_diff_mode(int flag);

/* Candidate dispatch state. */
void overlay_dispatch_reset(void);
int overlay_native_blocked(uint32_t address);
/* Lazy loads: whether a lazy-manifest entry still matches live RAM, and the load of the best
   library for the code around a physical address (1 when one was loaded). */
int lazy_man_matches(LazyManifestEntry* m);
int try_load_region(uint32_t physical);
void overlay_lazy_load_reset(void);
/* Region bases a lazy load was tried for (up to max copied); returns how many there are. */
int overlay_lazy_checked_regions(uint32_t* out, int max, int* last_file_found);
/* The region base a lazy load for this physical address walks back to: the first of the run of
   pages written at run time that holds it. */
uint32_t overlay_lazy_recovered_region(uint32_t physical);
/* 1 when the lazy manifest holds an entry at this physical address. */
int overlay_lazy_entry_exists(uint32_t physical);
int overlay_loader_set_native_exec(int flag);
int overlay_loader_get_native_exec(void);
int overlay_loader_native_block_clear(void);
int overlay_loader_set_irq_suppress(int enabled, uint32_t rate_limit);
void overlay_loader_get_irq_suppress(int* enabled, uint32_t* rate_limit, uint64_t* suppressed);
uint32_t overlay_loader_native_inprogress(void);
int overlay_loader_call_unit_depth(void);
/* Number of native calls on the active-call stack. */
int overlay_loader_active_depth(void);

#ifdef __cplusplus
}
#endif
