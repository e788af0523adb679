#include "gpu/widescreen_setup.h"

#include "gpu/widescreen.h"

// Tables of the widescreen parts not built yet are accepted and not used; the configuration
// and gameplay setters live in gpu/widescreen_config.cpp.
extern "C" {

void gpu_ws_set_signed_x_bound_sites(const uint32_t*, const uint32_t*, uint32_t) {}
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
void gpu_ws_set_cull_imms(const uint32_t*, uint32_t, const uint32_t*, uint32_t) {}

} // extern "C"
