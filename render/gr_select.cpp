#include "render/gr_select.h"

#include "core/util/log.h"
#include "render/gl_backend.h"
#include "render/sw_renderer.h"
#include "render/vk_backend.h"

namespace {

int s_effective = 0;

} // namespace

extern "C" void gr_backends_install(void) {
    gr_set_reference_table(&SW_BACKEND, sw_perspective_triangle_count);
}

extern "C" void gr_set_backend(int choice) {
    gr_backends_install();
    const char* label = nullptr;
    const GrBackend* table = nullptr;
    if (choice == 1) {
        label = "opengl";
        table = gl_backend_get();
    } else if (choice == 2) {
        label = "vulkan";
        table = vk_backend_get();
    }
    if (label && table) {
        gr_set_backend_table(table);
        s_effective = choice;
        psx_log_info("renderer = %s (%s)\n", label, table->name);
        return;
    }
    if (label)
        psx_log_info(
            "renderer = %s requested but unavailable \xE2\x80\x94 falling back to software\n",
            label);
    gr_set_backend_table(&SW_BACKEND);
    s_effective = 0;
}

extern "C" int gr_backend(void) {
    return s_effective;
}
