#pragma once
/* Native overlay calls in progress: what each call changed on the way in, so that a normal return
   and an escape by long jump both put back the frame they return to. Emulation thread only. */
#include "core/cpu_state.h"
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
} OverlayNativeState;
extern OverlayNativeState s_native;
void overlay_native_reset(void);

/* Runs candidate `cand` (validated by the caller) with `pc` as the caller left it; 1 when it ran,
   0 when it reported an entry it has no label for. */
int overlay_native_call(CPUState* cpu, int cand, uint32_t ring_addr);

/* Candidate dispatch state. */
void overlay_dispatch_reset(void);
int overlay_native_blocked(uint32_t address);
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
