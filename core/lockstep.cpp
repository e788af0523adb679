#include "core/lockstep.h"

extern "C" {

int g_ls_mode = PSX_LS_OFF;
int g_ls_replay_active = 0;
int g_ls_suppress_record = 0;

// Nothing records yet: reads pass their value through, writes are not kept.
uint32_t ls_read_hook(uint32_t, uint32_t, uint32_t value) {
    return value;
}
void ls_write_hook(uint32_t, uint32_t, uint32_t) {}
void ls_note_exception_entry(void) {}

} // extern "C"
