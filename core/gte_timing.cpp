// Least form until the guest clock exists: the latency table is complete, the wait is not.
#include "core/gte_timing.h"

namespace {
const uint8_t PSX_GTE_LAT_M1[64] = {
    14, 14, 0, 0,  0,  0, 7,  0, 0, 0, 0,  0,  5,  0, 0,  0,  // 0x00-0x0F
    7,  7,  7, 18, 12, 0, 43, 0, 0, 0, 7,  16, 10, 0, 13, 0,  // 0x10-0x1F
    29, 0,  0, 0,  0,  0, 0,  0, 4, 7, 16, 0,  0,  4, 4,  0,  // 0x20-0x2F
    22, 0,  0, 0,  0,  0, 0,  0, 0, 0, 0,  0,  0,  4, 4,  38, // 0x30-0x3F
};
} // namespace

extern "C" uint32_t psx_gte_cmd_latency(uint32_t cmd) {
    return PSX_GTE_LAT_M1[cmd & 0x3F];
}

extern "C" void psx_gte_set(CPUState* cpu, uint32_t cycles) {
    (void)cpu, (void)cycles;
}
