#include "trace/starvation.h"

// The ring and its watchdog are not part of this system; only the entry points remain.
extern "C" {

void starvation_ring_record(uint8_t, uint8_t, uint8_t, uint32_t, uint16_t, uint32_t, uint32_t) {}
void starvation_watchdog_heartbeat(void) {}
void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}
void starvation_ring_reset(void) {}
void starvation_ring_dump(void) {}
uint64_t starvation_ring_total(void) {
    return 0;
}
int starvation_ring_get(uint64_t, StarvationRecord*) {
    return 0;
}

} // extern "C"
