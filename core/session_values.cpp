#include "core/session_values.h"

namespace {

struct SessionValues {
    uint64_t frame_count = 0;
    uint32_t overlay_region_floor = PSX_OVERLAY_REGION_FLOOR_DEFAULT;
};

SessionValues s_session;

} // namespace

extern "C" {

uint64_t psx_frame_count(void) {
    return __atomic_load_n(&s_session.frame_count, __ATOMIC_RELAXED);
}

void psx_set_frame_count(uint64_t frames) {
    __atomic_store_n(&s_session.frame_count, frames, __ATOMIC_RELAXED);
}

void psx_frame_count_advance(void) {
    psx_set_frame_count(psx_frame_count() + 1);
}

uint32_t psx_overlay_region_floor(void) {
    return s_session.overlay_region_floor;
}

void psx_set_overlay_region_floor(uint32_t ram_offset) {
    s_session.overlay_region_floor = ram_offset;
}

} // extern "C"
