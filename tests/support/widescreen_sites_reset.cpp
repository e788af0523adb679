#include "widescreen_sites_reset.h"

#include "gpu/widescreen_backdrop.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_cone.h"
#include "gpu/widescreen_cull.h"
#include "gpu/widescreen_setup.h"

#include <cstdint>

void reset_widescreen_sites() {
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_cull_guard_pixels(0);
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_slti_lower_cull_sites(nullptr, 0);
    gpu_ws_set_negsub_cull_sites(nullptr, 0);
    gpu_ws_set_vxrange_cull_sites(nullptr, 0);
    gpu_ws_set_depth_cull_sites(nullptr, 0);
    gpu_ws_set_plane_nx_sites(nullptr, 0);
    gpu_ws_set_xclip_load_sites(nullptr, 0);
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_angle_sites(nullptr, nullptr, 0);
    gpu_ws_set_signed_x_bound_sites(nullptr, nullptr, 0);
    const uint32_t none = 0xFFFFFFFF;
    gpu_ws_set_cull_imms(&none, 1, &none, 1);
    gpu_ws_set_auto_hooks(0, 0);
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    psx_ws_set_backdrop_sites(nullptr, 0);
}
