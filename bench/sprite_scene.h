#pragma once
// The sprite-heavy 2-D scene of the frame benchmarks: 1,000 textured 16x16 sprites (4-bit and
// 8-bit pages, some modulated, some semi-transparent) over a 640x480 frame buffer, as a game's
// GP0 stream draws them. The same fixed pseudo-random scene every run.
#include <cstdint>
#include <vector>

namespace bench {

constexpr int kSprites = 1000, kSceneW = 640, kSceneH = 480;

struct Sprite {
    int x, y, u, v, page, clut_y;
    uint32_t color;
    bool semi;
};

// VRAM with the pages at x 640 (4-bit) and 704 (8-bit), their palettes on rows 480 and 481.
inline std::vector<uint16_t>& sprite_scene_vram() {
    static std::vector<uint16_t> vram = [] {
        std::vector<uint16_t> v(1024 * 512, 0);
        for (int y = 0; y < 256; ++y)
            for (int x = 640; x < 768; ++x)
                v[size_t(y) * 1024 + x] = uint16_t((x * 37 + y * 101) ^ (y << 7));
        for (int i = 0; i < 256; ++i) {
            v[480 * 1024 + i] = uint16_t(i ? (i * 129 + 7) | (i % 5 == 0 ? 0x8000 : 0) : 0);
            v[481 * 1024 + i] = uint16_t(i * 77 + 3);
        }
        return v;
    }();
    return vram;
}

inline const std::vector<Sprite>& sprite_scene() {
    static const std::vector<Sprite> sprites = [] {
        std::vector<Sprite> s;
        uint32_t r = 12345;
        auto next = [&r] {
            r = r * 1103515245u + 12345u;
            return r >> 8;
        };
        for (int i = 0; i < kSprites; ++i) {
            const bool eight = i % 3 == 0;
            s.push_back({int(next() % (kSceneW - 16)), int(next() % (kSceneH - 16)),
                         int(next() % 240), int(next() % 240), eight ? (11 | 0x80) : 10,
                         eight ? 481 : 480, i % 4 == 0 ? 0x606060u : 0x808080u, i % 7 == 0});
        }
        return s;
    }();
    return sprites;
}

} // namespace bench
