// GPU word files through the GP0/GP1 ports: the file reader, then every word the GPU accepts
// (bounded, since one primitive may cover the whole of VRAM), then the displayed picture.
#include "frontend/machine_layers.h"
#include "gpu/gpu.h"
#include "tools/gpu_word_file.h"

#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<GpuFileWord> words;
    std::string error;
    if (!read_gpu_word_file(in, "words.txt", &words, &error)) return 0;
    if (words.size() > 512) words.resize(512);
    static bool ready = false;
    if (!ready) {
        machine_layers_install(); // the software rasterizer draws
        gpu_init();
    }
    ready = true;
    gpu_reset_state(0);
    (void)send_gpu_words(words, "words.txt", &error);
    GPUDisplayInfo info;
    gpu_get_display_info(&info);
    std::vector<uint32_t> row(size_t(info.width > 0 ? info.width : 0));
    for (int y = 0; y < info.height; y += 64) {
        if (info.depth24)
            gpu_depth24_present_row(&info, y, row.data(), info.width);
        else
            for (int x = 0; x < info.width; x += 16)
                (void)gpu_display_pixel_argb(&info, x, y);
    }
    for (int i = 0; i < 4096 && (gpu_read_gpustat() & (1u << 27)); ++i)
        (void)gpu_read_gpuread();
    return 0;
}
