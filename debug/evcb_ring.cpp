#include "debug/evcb_ring.h"

#include <cstdlib>

namespace {

uint32_t s_capacity = EVCB_RING_ENTRIES;
EvcbWalkRecord* s_evcb_ring = nullptr;

} // namespace

extern "C" void evcb_ring_set_capacity(uint32_t entries) {
    if (!s_evcb_ring) s_capacity = entries ? entries : uint32_t(EVCB_RING_ENTRIES);
}

extern "C" int evcb_ring_allocate(void) {
    if (!s_evcb_ring)
        s_evcb_ring = static_cast<EvcbWalkRecord*>(std::calloc(s_capacity, sizeof(EvcbWalkRecord)));
    return s_evcb_ring != nullptr;
}

extern "C" const EvcbWalkRecord* evcb_ring_get(uint32_t* capacity) {
    if (capacity) *capacity = s_capacity;
    return s_evcb_ring;
}
