#pragma once
/* The few values the CPU's hot paths read of the native overlay layer and of the data-shard
   recorder, owned here so that the CPU reads them without including that layer: the layer sets
   them as it switches its work on and off. What the CPU tells that layer, and asks of it, goes
   through its row of the layer table (core/layer_hooks.h). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero while a data-shard capture records: every guest access is then reported. */
extern int32_t g_ds_recording;
/* Set while native overlay code runs; every guest store calls it first so the cycles that code
   accumulated are charged before the store becomes visible. */
extern void (*g_overlay_flush_pending_cycles)(void);
/* Changes whenever an address's native-overlay answer may have changed (never 0): a caller that
   keeps an answer keeps it while this stands. */
extern uint32_t g_overlay_entries_gen;
/* Native overlay calls on the host stack; zeroed when the scheduler regains control. */
int psx_call_unit_depth(void);
void psx_set_call_unit_depth(int depth);

/* The registers a native-overlay fingerprint record starts from. */
typedef struct OverlayRegsSnapshot {
    uint32_t gpr[32];
    uint32_t hi;
    uint32_t lo;
} OverlayRegsSnapshot;

#ifdef __cplusplus
}
#endif
