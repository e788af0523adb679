#pragma once
/* What the overlay loader must hear before native frames are unwound, and its veto on guest
   thread switches while it verifies native code. */
#include <stdint.h>

#include "core/overlay_link.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Before a longjmp to the exception entry whose setjmp epoch this is. */
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
/* Before a longjmp to the scheduler. */
void overlay_loader_shadow_scheduler_escape_fixup(void);
/* 1 while a shadow verification run is active (the thread switch must be abandoned). */
int overlay_loader_shadow_native_thread_switch_bail(void);

#ifdef __cplusplus
}
#endif
