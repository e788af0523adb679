#pragma once
/* The widescreen layer's state and counters in one record, for the debug server and the
 * frontend's present ring. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WidescreenDebugInfo {
    int configured;
    int active;
    int game_mode;
    int present_native_43;
    int x_margin;
    int activation_margin;
    int xnum, xden;
    int mode;
    int native_wide_extra;
    uint64_t cur_frame;
    uint32_t last_tag_frame;
    uint32_t last_3d_frame;
    uint32_t gte_verts;
    uint32_t last_world3d_frame;
    uint32_t ovh_prims;
    uint32_t last_ovh_frame;
    int auto_ui_configured;
    int auto_ui_dense;
    int ot_rank; /* -1 before any prepass */
    uint64_t candidates, transforms;
    /* calls, identity, vanilla, visible, guard, hysteresis keeps, outside and queue rejects */
    uint64_t cone[8];
    uint32_t queue_highwater[3];
    uint64_t angle_calls, angle_identity;
    uint32_t max_vanilla, max_widened;
} WidescreenDebugInfo;

void gpu_ws_get_debug(WidescreenDebugInfo* info);

#ifdef __cplusplus
}
#endif
