// The GPU section of a savestate: refused images change nothing; accepted ones write back byte for
// byte, describe a displayable picture and can be shown.
#include "gpu/gpu.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) gpu_init();
    ready = true;
    gpu_reset_state(0);
    std::vector<uint8_t> before(gpu_snapshot_bytes()), after(gpu_snapshot_bytes());
    gpu_snapshot_write(before.data());
    if (!gpu_snapshot_read(data, size)) {
        gpu_snapshot_write(after.data());
        if (before != after) std::abort();
        return 0;
    }
    gpu_snapshot_write(after.data());
    if (after.size() != size || std::memcmp(after.data(), data, size) != 0) std::abort();
    GPUDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.width <= 0 || info.height <= 0 || info.width > 640 || info.height > GPU_VRAM_HEIGHT)
        std::abort();
    std::vector<uint32_t> row(size_t(info.width));
    gpu_depth24_present_row(&info, info.height - 1, row.data(), info.width);
    (void)gpu_display_pixel_argb(&info, info.width - 1, info.height - 1);
    (void)gpu_read_gpustat();
    return 0;
}
