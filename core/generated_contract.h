#pragma once
/* Globals that generated code writes as it runs. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_last_fn_entry;       /* key of the last generated function entered */
extern uint32_t g_debug_last_store_pc;     /* guest address of the last store instruction */
extern uint32_t g_debug_current_func_addr; /* guest address of the function running now */

#ifdef __cplusplus
}
#endif
