/*
 * Owns the single zero-filled block behind the event-walk ring and hands out read access to it
 * together with its size.
 */
#include "debug/evcb_ring.h"

#include "config/env_switch.h"

#include <cstdlib>

namespace {

uint32_t s_capacity = EVCB_RING_ENTRIES;
EvcbWalkRecord* s_evcb_ring = nullptr;

} // namespace

extern "C" int evcb_ring_allocate(void) {
    if (s_evcb_ring) return 1;
    const long long shift = psx_env_int("PSX_DEBUG_RING_SHIFT", 0);
    // Clamping the shift to 0..12 keeps at least one record: 3 gives 512, 12 or more gives 4096 >>
    // 12 = 1.
    s_capacity = uint32_t(EVCB_RING_ENTRIES) >> (shift < 0 ? 0 : shift > 12 ? 12 : shift);
    s_evcb_ring = static_cast<EvcbWalkRecord*>(std::calloc(s_capacity, sizeof(EvcbWalkRecord)));
    return s_evcb_ring != nullptr;
}

extern "C" const EvcbWalkRecord* evcb_ring_get(uint32_t* capacity) {
    if (capacity) *capacity = s_capacity;
    return s_evcb_ring;
}
