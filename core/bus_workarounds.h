#pragma once
/* The memory bus's exceptions for one game and its kernel, kept apart from the generic decode:
   RAM word stores the bus drops, and the one RAM word whose stores it records. The decode asks
   psx_bus_word_store_dropped before every RAM word store; that test is inline and keyed on the
   storing instruction first, so an ordinary store pays a compare per exception. Everything past
   the compare lives in bus_workarounds.cpp, where each exception says why it exists and which
   switch turns it off. Halfword and byte stores are never filtered. */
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

/* Low-RAM guard: the store by the kernel's clear, or a zero word stored at RAM offset 0 by one
   of the known writers, is dropped once the game has started (switch PSX_LOW_RAM_GUARD). */
int psx_bus_low_ram_guard_drops(void);
int psx_bus_zero_word_writer_drops(uint32_t pc);
/* Card event guard: the store would end a memory-card event block's busy status (opt-in switch
   PSX_WISP_CARD_EVCB_PROTECT). */
int psx_bus_card_event_guard_drops(uint32_t off);

/* True when the RAM word store at offset `off` with `value` is dropped. */
static inline int psx_bus_word_store_dropped(uint32_t off, uint32_t value) {
    const uint32_t pc = g_debug_last_store_pc;
    if (pc == PSX_BUS_LOW_RAM_CLEAR_PC && off < PSX_BUS_LOW_RAM_CLEAR_END)
        return psx_bus_low_ram_guard_drops();
    if (off == 0) return psx_bus_zero_word_writer_drops(pc);
    if (pc == PSX_BUS_CARD_STATUS_PC && value == PSX_BUS_CARD_STATUS_DONE)
        return psx_bus_card_event_guard_drops(off);
    return 0;
}

/* The D44 watch: every 32-bit store to the RAM word at 0x79D44, kept for the debug server
   (switch PSX_D44_WATCH). */
enum { PSX_D44_OFFSET = 0x79D44, PSX_D44_RING_SIZE = 32 };

/* The RAM pages (4 KiB, bit page & 31 of word page >> 5) whose stores must reach the bus because
   one of the exceptions above may act there: the D44 word's page while its watch is on, every
   page while the card event guard is on (the kernel's event blocks may lie anywhere). Arming
   folds them into code coherence's store-watch map, which the quiet store's page test already
   reads, so a store to any other page pays nothing for the exceptions. */
extern uint32_t g_bus_watch_page_bitmap[16];
/* Sets the pages from the switches; the machine's memory reset calls it. */
void psx_bus_watch_arm(void);
static inline int psx_bus_watches_page(uint32_t ram_offset) {
    const uint32_t page = ram_offset >> 12;
    return (g_bus_watch_page_bitmap[page >> 5] >> (page & 31)) & 1;
}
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
