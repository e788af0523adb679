// The Vulkan presenter of a build without Vulkan: every entry point is inert, so the frontend
// keeps the software back end and its presentation.
#include "render/vk_renderer.h"

#include <cstring>

extern "C" int vk_renderer_init_context(void) {
    return 0;
}

extern "C" void vk_renderer_shutdown(void) {}

extern "C" void vk_renderer_set_present_mode(int) {}

extern "C" int vk_renderer_present_vram(int, int, int, int, int, int) {
    return 0;
}

extern "C" int vk_renderer_present_wide(int, int, int, int) {
    return 0;
}

extern "C" void vk_renderer_present_cpu(const void*, int, int, int, int) {}

extern "C" void vk_renderer_present_blank(void) {}

extern "C" void vk_renderer_sync_cpu(void) {}

extern "C" void vk_renderer_restage_vram_after_savestate(void) {}

extern "C" int vk_perf_json(char* out, size_t size) {
    if (!out || size < 3) return 0;
    std::memcpy(out, "[]", 3);
    return 2;
}
