#pragma once
/* The widescreen layer's configuration from the game's project file, set once at start-up.
 * Site lists are parallel arrays with one count; addresses are kept as physical addresses. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_ws_set_auto_ui_squash(int on);
void gpu_ws_set_full_2d(int on);
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap);
void gpu_ws_set_gte_game_mode(int on);
void gpu_ws_set_precise_nclip(int on);
void gpu_ws_set_gameplay_state_gate(uint32_t address, const uint32_t* values, uint32_t count);
void gpu_ws_set_nw_hud_corners(int on);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
void gpu_ws_set_nw_backdrop(int on);
void gpu_ws_set_nw_flat_backdrop(int on);
void gpu_ws_set_nw_phase_backdrop(int on);
void gpu_ws_set_nw_textured_edges(int on, int edge_scale_pct);
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected,
                                     uint32_t count);
void gpu_ws_set_clear_reveal(int on);
void gpu_ws_set_cull_guard_pixels(int pixels);
void gpu_ws_set_activation_guard_pixels(int pixels);
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, uint32_t bias_count, const uint32_t* slti,
                                    uint32_t slti_count, const uint32_t* range,
                                    uint32_t range_count);
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* addresses, uint32_t count);
void gpu_ws_set_negsub_cull_sites(const uint32_t* addresses, uint32_t count);
void gpu_ws_set_vxrange_cull_sites(const uint32_t* addresses, uint32_t count);
void gpu_ws_set_depth_cull_sites(const uint32_t* addresses, uint32_t count);
void gpu_ws_set_plane_nx_sites(const uint32_t* addresses, uint32_t count);
void gpu_ws_set_xclip_load_sites(const uint32_t* addresses, uint32_t count);
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected,
                                const uint32_t* results, uint32_t count);
void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, uint32_t count);
/* Aspect-cone sites (eight parallel lists), then the table-wide values and the three queue
 * triples. */
void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected,
                            const uint32_t* cosine_thresholds, const uint32_t* object_regs,
                            const uint32_t* x_regs, const uint32_t* z_regs, const uint32_t* y_regs,
                            const uint32_t* queue_guards, uint32_t count, uint32_t forward_addr,
                            uint32_t object_type_offset, uint32_t hysteresis_pixels,
                            uint32_t queue_reserve, const uint32_t* queue_count_addrs,
                            const uint32_t* queue_capacities, const uint32_t* queue_type_masks);
void gpu_ws_set_auto_hooks(int auto_screen_x, int auto_backdrop);
void gpu_ws_set_cull_imms(const uint32_t* width_imms, uint32_t width_count,
                          const uint32_t* height_imms, uint32_t height_count);
void psx_ws_set_backdrop_sites(const uint32_t* addresses, uint32_t count);

#ifdef __cplusplus
}
#endif
