#pragma once
/* Code coherence over the 2 MiB of main RAM, by 4 KiB page (page = offset >> 12, bit page & 31
   of word page >> 5): the dirty pages whose code must be interpreted, the text-image guard that
   compares RAM with a reference copy of the game's text, and the overlay watch with a write
   generation per page. */
#include "core/cpu/interp_blocks.h"
#include "core/cpu/interp_maps.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_RAM_PAGES = 512,
    PSX_PAGE_BITMAP_WORDS = 16,
    PSX_KERNEL_AREA_END = 0x10000, /* CPU stores below this mark their page dirty */
};

/* Read inline by generated code and by the store test below. */
extern const uint8_t* text_ref_image; /* the guard's own copy of the reference; null when none */
extern uint32_t text_ref_lo;
extern uint32_t text_ref_hi;
extern uint32_t overlay_watch_bitmap[PSX_PAGE_BITMAP_WORDS];
/* The pages whose stores someone besides the execution maps must see: the overlay watch's pages
   and the bus's watched pages (g_bus_watch_page_bitmap), one map so the quiet store's page test
   reads one word for both. Whatever changes either source calls ram_store_watch_pages_update. */
extern uint32_t g_ram_store_watch_page_bitmap[PSX_PAGE_BITMAP_WORDS];
void ram_store_watch_pages_update(void);

/* The page bookkeeping the bus, the loaders and the savestate share. */
typedef struct CodeCoherenceState {
    uint32_t dirty_bitmap[PSX_PAGE_BITMAP_WORDS]; /* pages whose code must be interpreted */
    uint32_t code_gen; /* moves whenever code may have changed: caches keyed on it drop */
    uint32_t text_modified_bitmap[PSX_PAGE_BITMAP_WORDS]; /* stores that differ from the text */
    uint32_t text_diverged_bitmap[PSX_PAGE_BITMAP_WORDS]; /* pages found different, refused */
    uint32_t overlay_page_gen[PSX_RAM_PAGES];             /* watched writes per page */
} CodeCoherenceState;
CodeCoherenceState* code_coherence(void);
uint32_t dirty_ram_code_gen(void);

/* Dirty pages. */
int dirty_ram_is_dirty(uint32_t ram_offset);
/* PSX_FORCE_INTERP: all code above the kernel area runs in the interpreter. */
int dirty_ram_force_interp(void);
void dirty_ram_mark_executable_range(uint32_t ram_offset, uint32_t length);
void dirty_ram_clear_image_baseline(void);
uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t index);
uint32_t dirty_ram_get_bitmap_word_count(void);
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count);
void dirty_ram_reset_for_boot(void);

/* Text-image guard. The guard keeps its own copy of the reference bytes. */
typedef struct TextExactMismatch {
    uint32_t range_lo;
    uint32_t range_len;
    uint32_t mismatch;
    uint32_t live;
    uint32_t ref;
} TextExactMismatch;

/* What the guard refused and found, for the debug server. */
typedef struct TextGuardStats {
    uint64_t native_blocked;
    uint32_t diverged_pages;
    uint64_t exact_mismatches;
    TextExactMismatch last;
} TextGuardStats;
TextGuardStats* text_guard_stats(void);

void dirty_ram_register_text_image(uint32_t ram_offset, const uint8_t* bytes, uint32_t size);
int dirty_ram_text_image_registered(void);
int dirty_ram_text_native_ok(uint32_t ram_offset);
int dirty_ram_text_native_ok_ranges_from(const uint32_t* pairs, uint32_t count, uint32_t from);
int dirty_ram_text_native_ok_ranges(const uint32_t* pairs, uint32_t count);
void dirty_ram_text_bless(uint32_t ram_offset, const uint8_t* bytes, uint32_t length);
void dirty_ram_text_exact_mismatch_stats(uint64_t* count, TextExactMismatch* last);
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index);
void dirty_ram_text_guard_resync_after_restore(void);

/* Overlay watch. */
void overlay_watch_set_range(uint32_t ram_offset, uint32_t length);
void overlay_watch_clear_range(uint32_t ram_offset, uint32_t length);
uint32_t overlay_watch_pagegen_sum(uint32_t ram_offset, uint32_t length);
void overlay_watch_invalidate_after_ram_restore(void);

/* The bus's CPU-store bookkeeping for a store of `width` bytes (1, 2, 4) of `value` at a RAM
   offset below 0x200000 that fits in RAM. */
void code_coherence_note_cpu_store(uint32_t ram_offset, uint32_t width, uint32_t value);
/* True when code_coherence_note_cpu_store would do nothing for a store at this RAM offset (below
   0x200000, within one word) and the bus has no exception of its own there: above the kernel
   area, clear of the text guard's range, in a page that ran no code and neither the overlay
   watch nor the bus watches, into a word no decoded block holds. Inline, so the common store
   pays a few loads instead of a call. */
static inline int code_coherence_store_is_quiet(uint32_t ram_offset) {
    const uint32_t page = ram_offset >> 12, bit = 1u << (page & 31), w = ram_offset >> 2;
    /* A page that ran code first: the store a loop makes beside its own code fails here. */
    if ((g_dirty_ram_exec_page_bitmap[page >> 5] | g_ram_store_watch_page_bitmap[page >> 5]) & bit)
        return 0;
    if (ram_offset < PSX_KERNEL_AREA_END) return 0;
    if (text_ref_image && ram_offset < text_ref_hi && ram_offset + 4 > text_ref_lo) return 0;
    return !(g_interp_block_words[w >> 5] & (1u << (w & 31)));
}

/* Forgets which instructions of a page ran, since a store went into it: the page's slices of the
   execution and dispatch maps and its bit in the page map. Plain vector stores, written out: a
   string instruction is slower at this size, and a loop may become one. */
static inline void code_coherence_forget_page_runs(uint32_t page) {
    typedef uint32_t Words4 __attribute__((vector_size(16), aligned(4), may_alias));
    const Words4 z = {0, 0, 0, 0};
    Words4* e = (Words4*)(g_dirty_ram_exec_pc_bitmap + page * PSX_INTERP_WORDS_PER_PAGE_SLICE);
    Words4* d = (Words4*)(g_dirty_ram_dispatch_pc_bitmap + page * PSX_INTERP_WORDS_PER_PAGE_SLICE);
    e[0] = z, e[1] = z, e[2] = z, e[3] = z, e[4] = z, e[5] = z, e[6] = z, e[7] = z;
    d[0] = z, d[1] = z, d[2] = z, d[3] = z, d[4] = z, d[5] = z, d[6] = z, d[7] = z;
    g_dirty_ram_exec_page_bitmap[page >> 5] &= ~(1u << (page & 31));
}

/* code_coherence_note_cpu_store for a store the quiet test refused: inline when only a page that
   ran code concerns it (the store a loop makes beside its own code), the full note otherwise.
   Returns 1 when it made the full note. */
static inline int code_coherence_note_store_here(uint32_t ram_offset, uint32_t width,
                                                 uint32_t value) {
    const uint32_t page = ram_offset >> 12, bit = 1u << (page & 31), w = ram_offset >> 2;
    if (ram_offset < PSX_KERNEL_AREA_END ||
        (text_ref_image && ram_offset >= text_ref_lo && ram_offset + width <= text_ref_hi) ||
        (overlay_watch_bitmap[page >> 5] & bit) ||
        (g_interp_block_words[w >> 5] & (1u << (w & 31)))) {
        code_coherence_note_cpu_store(ram_offset, width, value);
        return 1;
    }
    if (g_dirty_ram_exec_page_bitmap[page >> 5] & bit) code_coherence_forget_page_runs(page);
    return 0;
}

/* Page span helper shared by the range operations: first and last page of [offset, offset +
   length), the last byte clamped to RAM; 0 when the range is empty or starts past RAM. */
int code_coherence_page_span(uint32_t ram_offset, uint32_t length, uint32_t* first, uint32_t* last);

#ifdef __cplusplus
}
#endif
