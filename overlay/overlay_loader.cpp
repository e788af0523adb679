#include "overlay/overlay_loader.h"

extern "C" {

void (*g_overlay_flush_pending_cycles)(void) = nullptr;
int g_psx_cps_mode = 0;

// No overlay library is ever loaded yet, so there is nothing to revalidate or blacklist.
void overlay_loader_note_code_write(void) {}
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore(void) {}

} // extern "C"
