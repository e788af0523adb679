// Feeds a file of GPU words through the GP0 and GP1 ports of a freshly reset GPU and writes the
// whole VRAM and the displayed area as PNG pictures.
//
// Input: one word a line in hex (an optional 0x prefix); a line starting with "gp1" sends its
// word to GP1, any other word goes to GP0. '#' starts a comment; blank lines are ignored.
//
//   corvane_gpu_words <words.txt> <vram.png> [<display.png>]
#include "gpu/gpu.h"

#include <stb/stb_image_write.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Word {
    bool gp1;
    uint32_t value;
};

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

bool parse_hex(const std::string& text, uint32_t* out) {
    std::string t = text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() > 8) return false;
    uint32_t v = 0;
    for (char c : t) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        v = v << 4 | uint32_t(std::isdigit(static_cast<unsigned char>(c))
                                  ? c - '0'
                                  : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    *out = v;
    return true;
}

// Reads the whole file first so a bad line stops the run before any word is sent.
bool read_words(const char* path, std::vector<Word>* words) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string t = trim(line.substr(0, line.find('#')));
        if (t.empty()) continue;
        Word w{false, 0};
        if (t.size() >= 3 && std::tolower(static_cast<unsigned char>(t[0])) == 'g' &&
            std::tolower(static_cast<unsigned char>(t[1])) == 'p' && t[2] == '1') {
            w.gp1 = true;
            t = trim(t.substr(3));
        }
        if (!parse_hex(t, &w.value)) {
            std::fprintf(stderr, "%s:%d: expected one hex word, got \"%s\"\n", path, number,
                         line.c_str());
            return false;
        }
        words->push_back(w);
    }
    return true;
}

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
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s <words.txt> <vram.png> [<display.png>]\n", argv[0]);
        return 2;
    }
    std::vector<Word> words;
    if (!read_words(argv[1], &words)) return 1;

    gpu_init();
    for (const Word& w : words) {
        if (w.gp1)
            gpu_write_gp1(w.value);
        else
            gpu_write_gp0(w.value);
    }

    if (!write_png(argv[2], GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, vram_rgb())) return 1;
    if (argc == 4) {
        GPUDisplayInfo info;
        gpu_get_display_info(&info);
        if (!write_png(argv[3], info.width, info.height, display_rgb(info))) return 1;
    }
    return 0;
}
