#pragma once
// Little- and big-endian fields of files and snapshots, read and written byte by byte so that
// neither alignment nor the host's byte order matters.
#include <cstdint>

namespace byte_order {

// `width` bytes (1..8), least significant first.
inline uint64_t load_le(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}
inline void store_le(uint8_t* p, uint64_t v, int width) {
    for (int i = 0; i < width; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// `width` bytes (1..8), most significant first.
inline uint64_t load_be(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | p[i];
    return v;
}

inline uint32_t load_le32(const uint8_t* p) {
    return static_cast<uint32_t>(load_le(p, 4));
}
inline void store_le32(uint8_t* p, uint32_t v) {
    store_le(p, v, 4);
}

} // namespace byte_order
