#pragma once
/* The movie-skip settings of the running game, as the debug server reports them. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* auto-skip switch, skip total-table address, skip movie id, no-XA hold and the active
   configuration path (null without one). Null pointers are skipped. */
void debug_get_fmv_config(int32_t* auto_skip_fmv, uint32_t* total_table, uint32_t* movie_id,
                          uint32_t* no_xa_hold, const char** config_path);

#ifdef __cplusplus
}
#endif
