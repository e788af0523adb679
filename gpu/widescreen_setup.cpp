#include "gpu/widescreen_setup.h"

#include "gpu/widescreen.h"

// The widescreen layer is off until it is built, so the project's tables are accepted and
// not used; only the clear-reveal switch already has a reader in the renderers.
extern "C" {

void gpu_ws_set_auto_ui_squash(int) {}
void gpu_ws_set_full_2d(int) {}
void gpu_ws_bg2d_configure(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t) {}
void gpu_ws_set_gte_game_mode(int) {}
void gpu_ws_set_precise_nclip(int) {}
void gpu_ws_set_gameplay_state_gate(uint32_t, const uint32_t*, uint32_t) {}
void gpu_ws_set_nw_hud_corners(int) {}
void gpu_ws_set_nw_left_hud_packet_range(uint32_t, uint32_t) {}
void gpu_ws_set_nw_backdrop(int) {}
void gpu_ws_set_nw_flat_backdrop(int) {}
void gpu_ws_set_nw_phase_backdrop(int) {}
void gpu_ws_set_nw_textured_edges(int, int) {}
void gpu_ws_set_signed_x_bound_sites(const uint32_t*, const uint32_t*, uint32_t) {}
void gpu_ws_set_clear_reveal(int on) {
    ws_clear_reveal = on ? 1 : 0;
}
void gpu_ws_set_cull_guard_pixels(int) {}
void gpu_ws_set_activation_guard_pixels(int) {}
void gpu_ws_set_explicit_cull_sites(const uint32_t*, uint32_t, const uint32_t*, uint32_t,
                                    const uint32_t*, uint32_t) {}
void gpu_ws_set_slti_lower_cull_sites(const uint32_t*, uint32_t) {}
void gpu_ws_set_negsub_cull_sites(const uint32_t*, uint32_t) {}
void gpu_ws_set_vxrange_cull_sites(const uint32_t*, uint32_t) {}
void gpu_ws_set_depth_cull_sites(const uint32_t*, uint32_t) {}
void gpu_ws_set_plane_nx_sites(const uint32_t*, uint32_t) {}
void gpu_ws_set_xclip_load_sites(const uint32_t*, uint32_t) {}
void gpu_ws_set_cull_keep_sites(const uint32_t*, const uint32_t*, const uint32_t*, uint32_t) {}
void gpu_ws_set_angle_sites(const uint32_t*, const uint32_t*, uint32_t) {}
void gpu_ws_set_aspect_cone(const uint32_t*, const uint32_t*, const uint32_t*, const uint32_t*,
                            const uint32_t*, const uint32_t*, const uint32_t*, const uint32_t*,
                            uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t*,
                            const uint32_t*, const uint32_t*) {}
void gpu_ws_set_auto_hooks(int, int) {}
void gpu_ws_set_cull_imms(const uint32_t*, uint32_t, const uint32_t*, uint32_t) {}
void psx_ws_set_backdrop_sites(const uint32_t*, uint32_t) {}

} // extern "C"
