#include "core/event_horizon_sites.h"
#include "core/cpu/precise_slice.h"
#include "core/cpu/scheduler.h"
#include "frontend/project_config_apply.h"
#include "core/cpu/gte/gte_side_controls.h"
#include "gpu/widescreen_setup.h"
#include "input/sio.h"
#include "mods/mod_runtime_session.h"
#include "render/gl_renderer_settings.h"

const ProjectSetters kProjectSetters = {
    text_xlate_init,
    psx_precise_slice_init_from_env,
    psx_vsync_query_hle_add_event_horizon_site,
    psx_vsync_query_hle_add_extra_event_horizon_site,
    gpu_ws_set_auto_ui_squash,
    gpu_ws_set_full_2d,
    gpu_ws_bg2d_configure,
    gpu_ws_set_gte_game_mode,
    gpu_ws_set_precise_nclip,
    gpu_ws_set_gameplay_state_gate,
    gpu_ws_set_nw_hud_corners,
    gpu_ws_set_nw_left_hud_packet_range,
    gpu_ws_set_nw_backdrop,
    gpu_ws_set_nw_flat_backdrop,
    gpu_ws_set_nw_phase_backdrop,
    gpu_ws_set_nw_textured_edges,
    gl_renderer_set_wide_fast,
    gpu_ws_set_signed_x_bound_sites,
    gpu_ws_set_clear_reveal,
    gpu_ws_set_cull_guard_pixels,
    gpu_ws_set_activation_guard_pixels,
    gpu_ws_set_explicit_cull_sites,
    gpu_ws_set_slti_lower_cull_sites,
    gpu_ws_set_negsub_cull_sites,
    gpu_ws_set_vxrange_cull_sites,
    gpu_ws_set_depth_cull_sites,
    gpu_ws_set_plane_nx_sites,
    gpu_ws_set_xclip_load_sites,
    gpu_ws_set_cull_keep_sites,
    gpu_ws_set_angle_sites,
    gpu_ws_set_aspect_cone,
    gte_ws_configure_dome_sites,
    gpu_ws_set_auto_hooks,
    gpu_ws_set_cull_imms,
    psx_ws_set_backdrop_sites,
    sio_set_multitap_port,
    sio_set_multitap_analog,
    sio_set_legacy_cfg,
    sio_set_card_unstick_wanted,
    psx_hle_scheduler_set_default,
};
