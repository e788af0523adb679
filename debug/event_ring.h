#pragma once
/* The runtime event ring. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Appends one record of the given kind (an EventRingKind value). */
void event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t aux);

/* The same with no value. */
void event_ring_record(uint16_t kind, uint8_t code);

#ifdef __cplusplus
}
#endif
