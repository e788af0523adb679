#pragma once
// Shared by the savestate writer and reader: the VRAM's shape and its mirror.
#include "platform/byte_order.h"
#include "platform/state_walk.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace boot_state_detail {

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;
constexpr std::size_t kVramBytes = std::size_t(kVramWidth) * kVramHeight * 2;
constexpr std::size_t kRowBytes = std::size_t(kVramWidth) * 2;

// The copy of VRAM that raw saves refresh row by row; 1 MiB, allocated at first use.
uint8_t* vram_mirror();
// After a load: the mirror takes the loaded VRAM (tracking on) or is forgotten (tracking off).
void vram_mirror_after_load(const uint8_t* vram);

// The interrupts section: I_STAT, I_MASK and the cycles since the last vertical blank. A section
// of the older length (8 bytes) ends before the last, which then restarts from 0.
struct InterruptsImage {
    static constexpr size_t kBytes = 12, kOlderBytes = 8;
    uint32_t stat = 0, mask = 0, since_vblank = 0;
    void walk(auto& w) {
        w.le(stat);
        w.le(mask);
        if (w.loading() && w.size == kOlderBytes) return;
        w.le(since_vblank);
    }
};

} // namespace boot_state_detail
