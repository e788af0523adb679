#include "core/code_coherence.h"

#include "core/bus_workarounds.h"
#include "core/cpu/interp_blocks.h"
#include "core/kernel_bless.h"
#include "core/layer_hooks.h"

extern "C" {

uint32_t overlay_watch_bitmap[PSX_PAGE_BITMAP_WORDS];
uint32_t g_ram_store_watch_page_bitmap[PSX_PAGE_BITMAP_WORDS];

} // extern "C"

extern "C" void ram_store_watch_pages_update(void) {
    for (uint32_t i = 0; i < PSX_PAGE_BITMAP_WORDS; ++i)
        g_ram_store_watch_page_bitmap[i] = overlay_watch_bitmap[i] | g_bus_watch_page_bitmap[i];
}

extern "C" void overlay_watch_set_range(uint32_t ram_offset, uint32_t length) {
    uint32_t first, last;
    if (!code_coherence_page_span(ram_offset, length, &first, &last)) return;
    for (uint32_t p = first; p <= last; ++p)
        overlay_watch_bitmap[p >> 5] |= 1u << (p & 31);
    ram_store_watch_pages_update();
}

extern "C" void overlay_watch_clear_range(uint32_t ram_offset, uint32_t length) {
    uint32_t first, last;
    if (!code_coherence_page_span(ram_offset, length, &first, &last)) return;
    for (uint32_t p = first; p <= last; ++p)
        overlay_watch_bitmap[p >> 5] &= ~(1u << (p & 31));
    ram_store_watch_pages_update();
}

extern "C" uint32_t overlay_watch_pagegen_sum(uint32_t ram_offset, uint32_t length) {
    uint32_t first, last, sum = 0;
    if (!code_coherence_page_span(ram_offset, length, &first, &last)) return 0;
    for (uint32_t p = first; p <= last; ++p)
        sum += code_coherence()->overlay_page_gen[p];
    return sum;
}

extern "C" void overlay_watch_invalidate_after_ram_restore(void) {
    for (uint32_t& g : code_coherence()->overlay_page_gen)
        ++g;
    g_layer_hooks.overlay.note_code_write();
    dirty_ram_text_guard_resync_after_restore();
    psx_kernel_bless_resync_after_restore();
    g_layer_hooks.overlay.resync_after_restore();
    interp_blocks_flush(); // RAM came back from a savestate: no decoded block may survive it
}
