#pragma once
/* The machine's writers into the runtime event ring (trace/event_ring.h): each record is stamped
   with what the machine was doing, namely the guest cycle, the last store's pc, the function that
   began last, the overlay being loaded, the interrupt lines and the execution mode. */
#include "trace/event_ring.h"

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
