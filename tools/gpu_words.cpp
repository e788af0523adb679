// Feeds a file of GPU words through the GP0 and GP1 ports of a freshly reset GPU and writes the
// whole VRAM and the displayed area as PNG pictures.
//
// Input: a GPU word file (tools/gpu_word_file.h). A bad line or an unknown command ends the run
// with its file and line and status 1, before the pictures are written.
//
//   corvane_gpu_words [--ws NUM:DEN:MODE:HUD_SPRT:NW_CORNERS] <words.txt> <vram.png>
//   [<display.png>]
//
// --ws draws with the widescreen layer on (every frame counted as gameplay): the aspect, the mode
// (1 projection, 2 native-wide), fixed-sprite squash and the native-wide HUD corner shift.
#include "frontend/machine_layers.h"
#include "gpu/gpu.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_setup.h"
#include "tools/gpu_word_file.h"

#include <stb/stb_image_write.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool write_png(const char* path, int w, int h, const std::vector<uint8_t>& rgb) {
    if (stbi_write_png(path, w, h, 3, rgb.data(), w * 3)) return true;
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
}

uint8_t widen(uint16_t c) {
    return uint8_t((c & 31) << 3 | (c & 31) >> 2);
}

std::vector<uint8_t> vram_rgb() {
    std::vector<uint8_t> rgb(size_t(GPU_VRAM_WIDTH) * GPU_VRAM_HEIGHT * 3);
    const uint16_t* v = gpu_get_vram();
    for (size_t i = 0; i < size_t(GPU_VRAM_WIDTH) * GPU_VRAM_HEIGHT; ++i) {
        rgb[i * 3] = widen(v[i]);
        rgb[i * 3 + 1] = widen(v[i] >> 5);
        rgb[i * 3 + 2] = widen(v[i] >> 10);
    }
    return rgb;
}

std::vector<uint8_t> display_rgb(const GPUDisplayInfo& info) {
    std::vector<uint8_t> rgb(size_t(info.width) * info.height * 3);
    std::vector<uint32_t> row(size_t(info.width));
    for (int y = 0; y < info.height; ++y) {
        if (info.depth24) {
            gpu_depth24_present_row(&info, y, row.data(), info.width);
        } else {
            for (int x = 0; x < info.width; ++x)
                row[size_t(x)] = gpu_display_pixel_argb(&info, x, y);
        }
        for (int x = 0; x < info.width; ++x) {
            uint8_t* out = &rgb[(size_t(y) * info.width + x) * 3];
            out[0] = uint8_t(row[size_t(x)] >> 16);
            out[1] = uint8_t(row[size_t(x)] >> 8);
            out[2] = uint8_t(row[size_t(x)]);
        }
    }
    return rgb;
}

} // namespace

int main(int argc, char** argv) {
    machine_layers_install(); // the software rasterizer draws, as in the program
    int ws[5] = {4, 3, 0, 0, 0};
    const bool widescreen = argc > 2 && std::string(argv[1]) == "--ws";
    if (widescreen) {
        if (std::sscanf(argv[2], "%d:%d:%d:%d:%d", &ws[0], &ws[1], &ws[2], &ws[3], &ws[4]) != 5) {
            std::fprintf(stderr, "--ws expects NUM:DEN:MODE:HUD_SPRT:NW_CORNERS\n");
            return 2;
        }
        argv += 2;
        argc -= 2;
    }
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr,
                     "usage: %s [--ws NUM:DEN:MODE:HUD_SPRT:NW_CORNERS] <words.txt> <vram.png> "
                     "[<display.png>]\n",
                     argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<GpuFileWord> words;
    std::string error;
    gpu_init();
    if (widescreen) {
        gpu_ws_set_full_2d(1);
        gpu_ws_set_nw_hud_corners(ws[4]);
        gpu_ws_configure(ws[0], ws[1], 0, ws[3], ws[2]);
    }
    if (!read_gpu_word_file(in, argv[1], &words, &error) ||
        !send_gpu_words(words, argv[1], &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    if (!write_png(argv[2], GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, vram_rgb())) return 1;
    if (argc == 4) {
        GPUDisplayInfo info;
        gpu_get_display_info(&info);
        if (!write_png(argv[3], info.width, info.height, display_rgb(info))) return 1;
    }
    return 0;
}
