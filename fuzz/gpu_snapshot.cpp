// The GPU section of a savestate: refused images change nothing; accepted ones write back byte for
// byte, describe a displayable picture, run on through vertical blanks and can be shown.
#include "fuzz/device_run.h"
#include "fuzz/snapshot_check.h"
#include "frontend/machine_layers.h"
#include "gpu/gpu.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        machine_layers_install(); // the software rasterizer holds VRAM
        gpu_init();
    }
    ready = true;
    fuzz_clock_at_boot();
    gpu_reset_state(0);
    if (!fuzz_snapshot_section(
            data, size, [] { return gpu_snapshot_bytes(); },
            [](uint8_t* out) { gpu_snapshot_write(out); },
            [](const uint8_t* in, size_t n) { return gpu_snapshot_read(in, n) != 0; }))
        return 0;
    fuzz_run_devices();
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
