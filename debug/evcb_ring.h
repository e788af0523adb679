#pragma once
/* The event-walk ring: snapshots of the guest kernel's event control blocks taken around its
   event walk. It is made when the debug server starts (never in a run without the server);
   PSX_DEBUG_RING_SHIFT (read then) divides its size by a power of two, down to one entry, for
   tests. This build records nothing into it, and its commands report only its counts. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { EVCB_RING_ENTRIES = 4096, EVCB_RING_MAX_BLOCKS = 32 };

typedef struct EvcbWalkRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t base;
    uint32_t entry_count;
    uint8_t kind; /* 0 entry, 1 exit */
    uint32_t blocks[EVCB_RING_MAX_BLOCKS][5];
} EvcbWalkRecord;

/* Makes the zero-filled ring once; later calls keep it. 1 when the ring exists afterwards. */
int evcb_ring_allocate(void);
/* The ring, null until made, and its size (the full size until made). */
const EvcbWalkRecord* evcb_ring_get(uint32_t* capacity);

#ifdef __cplusplus
}
#endif
