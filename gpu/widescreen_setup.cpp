#include "gpu/widescreen_setup.h"

#include "gpu/widescreen.h"

// Tables of the widescreen parts not built yet are accepted and not used; the configuration
// and gameplay setters live in gpu/widescreen_config.cpp.
extern "C" {

void gpu_ws_set_aspect_cone(const uint32_t*, const uint32_t*, const uint32_t*, const uint32_t*,
                            const uint32_t*, const uint32_t*, const uint32_t*, const uint32_t*,
                            uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t*,
                            const uint32_t*, const uint32_t*) {}

} // extern "C"
