// One record of what the widescreen layer decided this frame and what it counted.
#include "gpu/widescreen_debug.h"

#include "core/session_values.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen.h"
#include "gpu/widescreen_cone.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_cull.h"
#include "gpu/widescreen_ui.h"

// Copies the widescreen layer's settings, frame stamps, UI state, cone counters and angle counters
// into one caller-owned record. A null record is accepted and nothing is written; otherwise the
// record is cleared first and then filled from the live state. The values are plain reads made one
// after another, and no counter is reset here.
extern "C" void gpu_ws_get_debug(WidescreenDebugInfo* info) {
    GpuFrameStats* const fs = gpu_frame_stats();
    if (!info) return;
    *info = WidescreenDebugInfo{};
    // Read once, so that `active` and `present_native_43` always agree within one record.
    const int present_43 = gpu_ws_present_native_43();
    // Equal terms mean a 1:1 ratio, which leaves x unscaled and counts as not configured.
    info->configured = ws_layer()->xnum != ws_layer()->xden;
    info->active = info->configured && !present_43;
    info->game_mode = ws_game_mode();
    info->present_native_43 = present_43;
    info->x_margin = psx_ws_x_margin();
    info->activation_margin = psx_ws_activation_margin();
    info->xnum = ws_layer()->xnum;
    info->xden = ws_layer()->xden;
    info->mode = ws_layer()->mode;
    info->native_wide_extra = ws_nw_extra();
    // This counter is 64 bits wide while the frame stamps in the record are 32 bits.
    info->cur_frame = psx_frame_count();
    info->last_tag_frame = ws_frame_stamps()->last_tag;
    info->last_3d_frame = fs->ws_last_3d_stamp;
    info->gte_verts = ws_frame_stamps()->gte_prev_verts;
    info->last_world3d_frame = ws_frame_stamps()->sust_world3d;
    info->ovh_prims = fs->ws_ovh_prev;
    info->last_ovh_frame = fs->ws_sust_ovh_stamp;
    info->auto_ui_configured = ws_config()->auto_ui_squash;
    info->auto_ui_dense = ws_ui_state()->dense;
    // 0xFFFF marks that no rank exists yet and is reported as -1; any other rank passes through
    // unchanged.
    info->ot_rank = ws_ui_state()->prepass_rank == 0xFFFF ? -1 : int(ws_ui_state()->prepass_rank);
    info->candidates = ws_ui_state()->candidate_count;
    info->transforms = ws_ui_state()->transform_count;
    // The order must match the one the header documents for `cone`, because readers know these
    // counters only by index.
    const uint64_t cone[8] = {ws_aspect_cone()->calls,          ws_aspect_cone()->identity_43,
                              ws_aspect_cone()->vanilla_keep,   ws_aspect_cone()->visible_keep,
                              ws_aspect_cone()->guard_keep,     ws_aspect_cone()->hysteresis_keep,
                              ws_aspect_cone()->outside_reject, ws_aspect_cone()->queue_reject};
    for (int i = 0; i < 8; ++i)
        info->cone[i] = cone[i];
    for (int i = 0; i < 3; ++i)
        info->queue_highwater[i] = ws_aspect_cone()->queue_highwater[i];
    info->angle_calls = ws_angle_stats()->calls;
    info->angle_identity = ws_angle_stats()->identity_43;
    info->max_vanilla = ws_angle_stats()->max_vanilla;
    info->max_widened = ws_angle_stats()->max_widened;
}
