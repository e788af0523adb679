#include "frontend/fmv_config_query.h"

#include "frontend/frontend_state.h"

extern "C" void debug_get_fmv_config(int32_t* auto_skip_fmv, uint32_t* total_table,
                                     uint32_t* movie_id, uint32_t* no_xa_hold,
                                     const char** config_path) {
    if (auto_skip_fmv) *auto_skip_fmv = g_auto_skip_fmv;
    if (total_table) *total_table = g_fmv_skip_total_table;
    if (movie_id) *movie_id = g_fmv_skip_movie_id;
    if (no_xa_hold) *no_xa_hold = g_fmv_skip_no_xa_hold;
    if (config_path) *config_path = g_active_config_path;
}
