#pragma once
// Shared by the savestate writer and reader: little-endian field access and the VRAM mirror.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace boot_state_detail {

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;
constexpr std::size_t kVramBytes = std::size_t(kVramWidth) * kVramHeight * 2;
constexpr std::size_t kRowBytes = std::size_t(kVramWidth) * 2;

inline void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}
inline void put_le64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; i++)
        p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t get_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t get_le64(const uint8_t* p) {
    return uint64_t(get_le32(p)) | uint64_t(get_le32(p + 4)) << 32;
}

// The copy of VRAM that raw saves refresh row by row; 1 MiB, allocated at first use.
uint8_t* vram_mirror();
// After a load: the mirror takes the loaded VRAM (tracking on) or is forgotten (tracking off).
void vram_mirror_after_load(const uint8_t* vram);

} // namespace boot_state_detail
