#pragma once
/* A bounded store of in-memory machine snapshots keyed by a 32-bit tick (a frame number). The
   ring owns every buffer it keeps (malloc'd by the producer) and frees one only when its slot is
   replaced, dropped, cleared or destroyed. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rbe_snap_slot {
    uint32_t used;
    uint32_t tick;
    void* data;
    uint64_t size;
} rbe_snap_slot;

typedef struct rbe_snap_ring {
    rbe_snap_slot* slots;
    uint32_t depth;
    uint32_t count;
    uint32_t cursor;
} rbe_snap_ring;

/* A producer and a consumer of snapshot buffers for the save and load forms. */
typedef struct rbe_snap_io {
    void* user;
    int (*save)(void* user, uint32_t tick, void** out_data, uint64_t* out_size);
    int (*load)(void* user, uint32_t tick, const void* data, uint64_t size);
} rbe_snap_io;

/* Depth 0 means 80; more than 512 is cut to 512. Null when out of memory. */
rbe_snap_ring* rbe_snap_ring_create(uint32_t depth);
void rbe_snap_ring_destroy(rbe_snap_ring* ring);
void rbe_snap_ring_clear(rbe_snap_ring* ring);
uint32_t rbe_snap_ring_depth(const rbe_snap_ring* ring);
uint32_t rbe_snap_ring_count(const rbe_snap_ring* ring);
int rbe_snap_ring_has(const rbe_snap_ring* ring, uint32_t tick);
/* Takes ownership on success (1); on 0 the buffer stays the caller's. Storing a tick again
   replaces its buffer (the same pointer is kept, not freed); a buffer the ring keeps under
   another tick is refused. A full ring evicts the smallest tick (the highest slot among equals). */
int rbe_snap_ring_store(rbe_snap_ring* ring, uint32_t tick, void* data, uint64_t size);
/* The same, but a buffer the store replaces or evicts is handed back through *released (with its
   size) instead of freed, for the producer's next snapshot; null when none was. */
int rbe_snap_ring_store_keep(rbe_snap_ring* ring, uint32_t tick, void* data, uint64_t size,
                             void** released, uint64_t* released_size);
/* The kept buffer (still the ring's) or null; *out_size 0 then. */
const void* rbe_snap_ring_peek(const rbe_snap_ring* ring, uint32_t tick, uint64_t* out_size);
int rbe_snap_ring_save(rbe_snap_ring* ring, uint32_t tick, const rbe_snap_io* io);
int rbe_snap_ring_load(rbe_snap_ring* ring, uint32_t tick, const rbe_snap_io* io);
int rbe_snap_ring_drop_tick(rbe_snap_ring* ring, uint32_t tick);
/* Drops every tick greater than `tick`; returns how many. */
uint32_t rbe_snap_ring_drop_after(rbe_snap_ring* ring, uint32_t tick);
uint32_t rbe_snap_ring_oldest_tick(const rbe_snap_ring* ring);
uint32_t rbe_snap_ring_newest_tick(const rbe_snap_ring* ring);

#ifdef __cplusplus
}
#endif
