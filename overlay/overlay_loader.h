#pragma once
/* Native overlay loader: the hooks the guest store path calls. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Set while native overlay code runs; every guest store calls it first so the cycles that code
   accumulated are charged before the store becomes visible. */
extern void (*g_overlay_flush_pending_cycles)(void);

/* 1 when the native code of this build resumes functions through continuation entries (set by
   the generated unit before main runs): overlays are then built the same way and their entries
   resolved by address range. */
extern int g_psx_cps_mode;

void overlay_loader_note_code_write(void);
void overlay_loader_active_write_check(uint32_t ram_offset, uint32_t length);
void overlay_loader_resync_validation_after_restore(void);

#ifdef __cplusplus
}
#endif
