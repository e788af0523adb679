// The two regions mods allocate in. They only grow; nothing is ever freed.
#include "core/memory.h"

#include <cstring>

namespace {

constexpr uint32_t kMaxAlignment = 4096;
constexpr uint32_t kModGpuLow24 = 0xF00000;

uint32_t bump_alloc(uint8_t* region, uint32_t& used, uint32_t base, uint32_t length,
                    uint32_t alignment) {
    if (length == 0 || alignment > kMaxAlignment || (alignment & (alignment - 1)) != 0) return 0;
    uint64_t start = used;
    if (alignment) start = (start + alignment - 1) & ~uint64_t(alignment - 1);
    if (start > PSX_MOD_REGION_SIZE || start + length > PSX_MOD_REGION_SIZE) return 0;
    std::memset(region + start, 0, length);
    used = uint32_t(start + length);
    return base + uint32_t(start);
}

} // namespace

extern "C" uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment) {
    return bump_alloc(psx_memory()->mod_memory, psx_memory()->mod_memory_used, PSX_MOD_MEMORY_BASE,
                      length, alignment);
}

extern "C" uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment) {
    return bump_alloc(psx_memory()->mod_gpu_dma_memory, psx_memory()->mod_gpu_dma_memory_used,
                      PSX_MOD_GPU_DMA_BASE, length, alignment);
}

extern "C" uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) {
    const uint32_t w = address & 0xFFFFFC;
    if (w >= kModGpuLow24 &&
        uint64_t(w - kModGpuLow24) + 4 <= psx_memory()->mod_gpu_dma_memory_used)
        return w;
    return address & 0x1FFFFC;
}
