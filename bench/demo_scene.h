#pragma once
// The renderer benchmarks' scene: a fixed pseudo-random set of small and medium triangles as a
// 3D game's meshes produce them, over 320x240, with texels from a 64x64 page.
#include <cstdint>
#include <vector>

namespace bench {

struct Tri {
    int x[3], y[3], u[3], v[3];
    uint32_t c[3];
};

inline std::vector<Tri> make_scene(int count) {
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    std::vector<Tri> tris(count);
    for (Tri& t : tris) {
        int cx = next(320), cy = next(240), size = 4 + next(20);
        for (int i = 0; i < 3; ++i) {
            t.x[i] = cx + next(2 * size) - size;
            t.y[i] = cy + next(2 * size) - size;
            t.u[i] = next(64);
            t.v[i] = next(64);
            t.c[i] = static_cast<uint32_t>(next(0x1000000));
        }
    }
    return tris;
}

} // namespace bench
