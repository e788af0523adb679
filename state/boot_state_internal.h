#pragma once
// Shared by the savestate writer and reader: the VRAM's shape and its mirror.
#include "platform/byte_order.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace boot_state_detail {

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;
constexpr std::size_t kVramBytes = std::size_t(kVramWidth) * kVramHeight * 2;
constexpr std::size_t kRowBytes = std::size_t(kVramWidth) * 2;

// The copy of VRAM that raw saves refresh row by row; 1 MiB, allocated at first use.
uint8_t* vram_mirror();
// After a load: the mirror takes the loaded VRAM (tracking on) or is forgotten (tracking off).
void vram_mirror_after_load(const uint8_t* vram);
// The VRAM section's payload for a sink of this kind: the mirror, or VRAM read into `into` when
// given, else into `scratch`.
const void* vram_payload(int sink_kind, std::vector<uint8_t>* scratch, uint8_t* into);

} // namespace boot_state_detail
