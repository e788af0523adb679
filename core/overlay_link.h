#pragma once
/* Values the CPU's hot paths read of the native overlay layer and the data-shard recorder, owned
   here so the CPU need not include that layer; everything else goes through core/layer_hooks.h. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every guest access is reported while nonzero. */
extern int32_t g_ds_recording;
/* Set while native overlay code runs: its cycles are charged before a store becomes visible. */
extern void (*g_overlay_flush_pending_cycles)(void);
/* Never 0; a kept native-overlay answer holds while this stands. */
extern uint32_t g_overlay_entries_gen;
/* Zeroed when the scheduler regains control. */
int psx_call_unit_depth(void);
void psx_set_call_unit_depth(int depth);

typedef struct OverlayRegsSnapshot {
    uint32_t gpr[32];
    uint32_t hi;
    uint32_t lo;
} OverlayRegsSnapshot;

#ifdef __cplusplus
}
#endif
