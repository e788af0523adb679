#pragma once
/* The event-walk ring: snapshots of the guest kernel's event control blocks taken around its
   event walk. It is made when the debug server starts (never in a run without the server); this
   build records nothing into it, and its commands report only its counts. */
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

/* The ring's size when it is made (tests lower it); 0 keeps the default. No effect once made. */
void evcb_ring_set_capacity(uint32_t entries);
/* Makes the zero-filled ring once; later calls keep it. 1 when the ring exists afterwards. */
int evcb_ring_allocate(void);
/* The ring, null until made, and its size. */
const EvcbWalkRecord* evcb_ring_get(uint32_t* capacity);

#ifdef __cplusplus
}
#endif
