#pragma once
/* Native overlay loader: the hooks the guest store path calls. */
#include <stdint.h>

#include "core/overlay_link.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Puts the loader and the data-shard recorder in the layer table (core/layer_hooks.h), so the CPU
   tells them of code writes, DMA loads, escapes and guest accesses; start-up calls it before the
   machine's first reset. */
void overlay_layer_hooks_install(void);

/* 1 when the native code of this build resumes functions through continuation entries (set by
   the generated unit before main runs): overlays are then built the same way and their entries
   resolved by address range. */
extern int g_psx_cps_mode;

void overlay_loader_note_code_write(void);
void overlay_loader_active_write_check(uint32_t ram_offset, uint32_t length);
void overlay_loader_resync_validation_after_restore(void);

/* Guest address of the overlay whose load is in progress, 0 when none. */
uint32_t overlay_loader_get_inprogress(void);
/* 1 while overlay loading is frozen. */
int overlay_loader_load_frozen(void);
/* The loader's state; null pointers are skipped, strings cut to n-1 and m-1 characters, up to
   max checked region addresses copied. */
void overlay_loader_get_status(int* active, int* valid_count, uint32_t* regions_checked,
                               char* cache_dir, int n, char* game_id, int m, uint32_t* checked,
                               int max, int* checked_count, uint32_t* last_crc,
                               int* last_file_found);
/* The loader's counters; null pointers are skipped. */
void overlay_loader_get_counters(int* loaded_libraries, int* invalidations, int* no_manifest,
                                 uint64_t* disp_native, uint64_t* disp_interp,
                                 uint64_t* stale_blocked, uint32_t* last_write_pc,
                                 uint32_t* last_write_addr, uint32_t* last_write_size,
                                 uint32_t* loaded_libraries_again, int* revalidations);
/* Library load times in microseconds: the sum, the longest and the latest. */
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us);
/* Number of valid registered overlay regions. */
int overlay_loader_registered_count(void);
/* What revalidation after RAM reloads did: valid candidates, self-modification blacklists,
   candidates, libraries, the last computed CRC, rehashes, rehash misses and that CRC again (the
   order the debug server's status reports them in); null pointers are skipped. */
void overlay_loader_get_reload_debug(uint32_t* valid_candidates, uint32_t* selfmod_blacklists,
                                     uint32_t* candidates, uint32_t* libraries, uint32_t* last_crc,
                                     uint32_t* rehashes, uint32_t* rehash_misses,
                                     uint32_t* last_crc_again);
/* Dispatches validated by page generation alone (no rehash). */
uint64_t overlay_loader_gen_fastpath(void);
/* Range-index links in use, and 1 once a range could not be indexed for lack of room. */
int overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);
/* Lazy-manifest entries held, and 1 once an entry was dropped for lack of room. */
int overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);
/* Candidate records refused for lack of room. */
uint64_t overlay_loader_candidate_overflow(void);
/* Libraries not taken in because a library of the identical pair was already in use. */
uint64_t overlay_loader_pair_aliases(void);
/* Dispatches refused by the native block list; up to `max` of its addresses copied into `out`,
   the whole count returned. */
uint64_t overlay_loader_native_block_hits(void);
int overlay_loader_native_block_list(uint32_t* out, int max);
/* The compile provider's reason for running degraded, null when it is not. */
const char* autocompile_degraded_reason(void);

#ifdef __cplusplus
}
#endif
