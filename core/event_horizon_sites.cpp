#include "core/event_horizon_sites.h"

// The fast path is not built yet, so no site is consulted.
extern "C" void psx_vsync_query_hle_add_event_horizon_site(uint32_t address) {
    (void)address;
}

extern "C" void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t address) {
    (void)address;
}
