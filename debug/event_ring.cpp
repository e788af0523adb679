#include "debug/event_ring.h"

// Records are dropped until the ring itself exists.
extern "C" void event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t aux) {
    (void)kind;
    (void)detail;
    (void)aux;
}

extern "C" void event_ring_record(uint16_t kind, uint8_t code) {
    event_ring_record_aux(kind, code, 0);
}
