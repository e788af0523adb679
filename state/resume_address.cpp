// The one rule for where a restored machine may resume: every saver picks its resume address by
// it and the loader refuses an image by it while staging, before anything is applied, so an image
// the machine could not resume from never replaces the running game.
#include "core/cpu/traps.h"
#include "state/savestate_slots.h"

#include <cstdint>

namespace {

constexpr uint32_t kRamWindow = 0x00800000u; // 2 MiB of RAM and its three mirrors
constexpr uint32_t kRomStart = 0x1FC00000u;
constexpr uint32_t kRomEnd = 0x1FC80000u;

// Entry points only an exception may enter (physical): the refill, debug and general vectors in
// RAM and, with the boot-exception bit set, in ROM.
constexpr uint32_t kVectors[] = {0x00000000u, 0x00000040u, 0x00000080u,
                                 0x1FC00100u, 0x1FC00140u, 0x1FC00180u};

} // namespace

extern "C" const char* savestate_resume_pc_refusal(uint32_t pc) {
    if (pc == 0) return "null";
    if (pc & 3) return "not word-aligned";
    if (!psx_is_dispatchable(pc)) return "the exception sentinel";
    const uint32_t segment = pc >> 29;
    if (segment != 0 && segment != 4 && segment != 5)
        return "outside the cached and uncached segments";
    const uint32_t physical = pc & 0x1FFFFFFFu;
    for (uint32_t vector : kVectors)
        if (physical == vector) return "an exception vector";
    if (physical < kRamWindow || (physical >= kRomStart && physical < kRomEnd)) return nullptr;
    return "outside RAM and the BIOS ROM";
}

extern "C" int savestate_pc_is_safe(uint32_t pc) {
    return savestate_resume_pc_refusal(pc) == nullptr;
}
