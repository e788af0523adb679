#pragma once
/* The interpreter's execution maps over main RAM: one bit per word (word w is bit w & 31 of
   u32 w >> 5) and one bit per 4 KiB page. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_INTERP_WORD_MAP_WORDS = 0x200000 / 4 / 32, /* 16,384 u32 = 64 KiB */
    PSX_INTERP_PAGE_MAP_WORDS = 16,
    PSX_INTERP_WORDS_PER_PAGE_SLICE = 4096 / 4 / 32, /* 128 bytes per 4 KiB page */
};

extern uint32_t g_dirty_ram_exec_pc_bitmap[PSX_INTERP_WORD_MAP_WORDS];
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[PSX_INTERP_WORD_MAP_WORDS];
extern uint32_t g_dirty_ram_exec_page_bitmap[PSX_INTERP_PAGE_MAP_WORDS];

#ifdef __cplusplus
}
#endif
