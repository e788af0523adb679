#pragma once
/* The memory bus's exceptions for one game and its kernel, kept apart from the generic decode:
   RAM word stores the bus drops, and the one RAM word whose stores it records. Each is a row of
   the per-game table (config/game_workarounds.h) and names the RAM pages it may act in. Those
   pages are part of code coherence's store-watch map, so the bus asks about them only after the
   test every RAM store already makes has found the store not quiet: an ordinary store pays
   nothing for them. Halfword and byte stores are never filtered. */
#include "core/memory.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Where the exceptions apply: the storing instructions they know. */
enum {
    PSX_BUS_LOW_RAM_CLEAR_END = 16, /* the kernel clear covers RAM offsets below this */
    PSX_BUS_CARD_STATUS_DONE = 0x2000,
};
#define PSX_BUS_LOW_RAM_CLEAR_PC 0xBFC10A00u
#define PSX_BUS_CARD_STATUS_PC 0xBFC117E4u

/* The D44 watch: every 32-bit store to the RAM word at 0x79D44, kept for the debug server
   (switch PSX_D44_WATCH). */
enum { PSX_D44_OFFSET = 0x79D44, PSX_D44_RING_SIZE = 32 };

/* The RAM pages (4 KiB, bit page & 31 of word page >> 5) whose word stores must reach the
   exceptions because one of them may act there: the low-RAM page while the low-RAM guard is on,
   the D44 word's page while its watch is on, every page while the card event guard is on (the
   kernel's event blocks may lie anywhere). Arming folds them into code coherence's store-watch
   map, which the quiet store's page test already reads, so inline stores leave those pages to the
   bus. */
extern uint32_t g_bus_watch_page_bitmap[16];
/* Sets the pages from the rows that are on; the machine's memory reset calls it. */
void psx_bus_watch_arm(void);
static inline int psx_bus_watches_page(uint32_t ram_offset) {
    const uint32_t page = ram_offset >> 12;
    return (g_bus_watch_page_bitmap[page >> 5] >> (page & 31)) & 1;
}
/* A word store of `value` over `old_value` at RAM offset `off` in a watched page: returns 1 when
   an exception drops it, else records it if it is the watched word and returns 0. */
int psx_bus_watched_word_store(uint32_t off, uint32_t old_value, uint32_t value);
typedef struct D44Entry {
    uint64_t seq;
    uint32_t new_value;
    uint32_t old_value;
    uint32_t store_pc;
    int32_t dma_depth;
    int32_t dma_channel;
    uint32_t dma_madr;
    uint32_t dma_bcr;
    uint32_t frame;
} D44Entry;
/* Stores recorded so far; the last ones at entries[seq % PSX_D44_RING_SIZE]. */
typedef struct D44Ring {
    uint64_t seq;
    D44Entry entries[PSX_D44_RING_SIZE];
} D44Ring;
D44Ring* psx_d44_ring(void);
void d44_note(uint32_t old_value, uint32_t new_value);

#ifdef __cplusplus
}
#endif
