/*
 * Storage for the RAM execution maps, all bits clear at start.
 */
#include "core/cpu/interp_maps.h"

extern "C" {

uint32_t g_dirty_ram_exec_pc_bitmap[PSX_INTERP_WORD_MAP_WORDS];
uint32_t g_dirty_ram_dispatch_pc_bitmap[PSX_INTERP_WORD_MAP_WORDS];
// mark_executed sets a page bit only with a new word bit.
uint32_t g_dirty_ram_exec_page_bitmap[PSX_INTERP_PAGE_MAP_WORDS];

} // extern "C"
