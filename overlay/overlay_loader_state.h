#pragma once
/* The native overlay loader's process-wide state, shared by its start-up, the cache scan, library
   loading and candidate registration. Everything here runs on the emulation thread except the
   loader's start-up and the preparation of published libraries. */
#include "core/cpu/cpu_state.h"
#include "overlay/overlay_abi.h"
#include "overlay/overlay_cache.h"

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
#include <atomic>
extern "C" {
#endif

enum {
    OVERLAY_CAND_CAP = 32768,
    OVERLAY_IDX_SLOTS = 65536,
    OVERLAY_RANGE_LINK_CAP = 262144,
    OVERLAY_MAX_LOADED = 4096,
    OVERLAY_OWNER_CAP = 4096,
    OVERLAY_PAIR_CAP = 4096,
    OVERLAY_NATIVE_BLOCK_CAP = 64,
};

typedef void (*OverlayGeneratedFn)(CPUState*);
typedef void (*OverlayFlushFn)(void);

typedef struct OverlayCandidate {
    uint32_t entry; /* physical */
    OverlayGeneratedFn fn;
    uint32_t range_start[OVERLAY_MAX_RANGES]; /* physical */
    uint32_t range_len[OVERLAY_MAX_RANGES];
    int32_t range_count;
    uint32_t crc;
    uint32_t validated_gen;
    int32_t state; /* 0 valid, 1 stale, 2 blacklisted */
    int32_t owner;
    uint8_t tier;
    int32_t next;
    uint32_t diff_passes;
    int32_t device_touch;
} OverlayCandidate;

typedef struct OverlayIdxSlot {
    uint32_t key; /* 0 = empty */
    int32_t cand;
} OverlayIdxSlot;

typedef struct PreparedOverlayLibrary {
    void* handle;
    char path[OVERLAY_PATH_CAP];
} PreparedOverlayLibrary;

/* Loader state. */
extern int s_active;
extern int s_native_exec;
extern int s_load_freeze;
extern char s_cache_root[512];
extern char s_game_id[64];
extern uint32_t s_config_hash;
extern OverlayRuntimeCallbacks s_callbacks;

/* Candidates and their indexes. */
extern OverlayCandidate s_cand[OVERLAY_CAND_CAP];
extern int s_cand_n;
extern int s_valid_cand_n;
extern OverlayIdxSlot s_idx[OVERLAY_IDX_SLOTS];
extern int32_t s_range_page_head[OVERLAY_RAM_PAGES];
extern int32_t s_range_page_tail[OVERLAY_RAM_PAGES];
extern OverlayLazyLink s_range_links[OVERLAY_RANGE_LINK_CAP];
extern int s_range_link_n;
extern int s_range_index_overflow;
extern uint32_t s_range_candidate_generation;
extern uint32_t s_lazy_generation;

/* Libraries. */
extern char s_loaded_paths[OVERLAY_MAX_LOADED][OVERLAY_PATH_CAP];
extern int s_nloaded_paths;
extern OverlayFlushFn s_dll_flush[OVERLAY_OWNER_CAP];
extern int s_ndlls;
extern uint64_t s_cand_overflow;
extern uint64_t s_no_manifest_total;
extern uint64_t s_alias_count;
extern int s_capacity_drop;

/* Image warm-up slots, one per cache entry (states: 0 idle, 1 queued, 2 loaded, 3 cancelled,
   -1 failed). */
#ifdef __cplusplus
struct ImageWarmSlot {
    std::atomic<int> state;
    std::atomic<void*> handle;
};
extern ImageWarmSlot s_image_warm[OVERLAY_CACHE_IDX_CAP];
#endif
extern int g_overlay_image_warm_pending;
extern int g_overlay_image_warm_loaded;

/* What dispatch decided, for the loader's counters. */
typedef struct OverlayDispatchCounters {
    uint64_t native;
    uint64_t interpreted;
    uint64_t stale_blocked;
    int invalidations;
    int revalidations;
    uint64_t would_run;
    uint64_t gen_fastpath;
    uint64_t rehashes;
    uint64_t rehash_misses;
    uint32_t last_crc;
    uint64_t selfmod_blacklists;
    uint32_t last_blacklist_pc, last_blacklist_offset, last_blacklist_size;
    uint64_t block_hits;
} OverlayDispatchCounters;
extern OverlayDispatchCounters g_overlay_dispatch_counters;

/* The switches native calls read. */
typedef struct OverlayIrqPolicy {
    int suppress;
    uint32_t ratelimit;
    uint32_t budget;
    int no_cdrom;
    int defer_cdrom;
    int post_pump;
    int diff;
    uint32_t diff_addr;
    uint64_t counter;
    uint64_t last_check;
} OverlayIrqPolicy;
extern OverlayIrqPolicy s_irq_policy;
extern uint32_t s_native_block[OVERLAY_NATIVE_BLOCK_CAP];
extern int s_native_block_n;

/* Present, not empty and not beginning with '0' (read now, not cached). */
int overlay_env_set(const char* name);

/* Replaces the last message (256 characters); nothing is printed. */
void loader_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* overlay_loader_last_msg(void);

int overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash);
const char* overlay_loader_arch_abi(void);
int overlay_unit_defer_enabled(void);
void overlay_loader_check_cache(void);
void overlay_loader_native_block_add(uint32_t address);
/* Back to the state before start-up: tables empty, loader inactive (tests and re-initialisation
   of a process that never ran a session). Libraries stay mapped. */
void overlay_loader_reset(void);

/* 1 when every branch in the ranges has its delay slot inside them and no word is a branch the
   generated code cannot follow. */
int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lengths, int count);
/* CRC-32 of the live RAM bytes of physical ranges, in range order. */
uint32_t overlay_ranges_crc(const uint32_t* starts, const uint32_t* lengths, int count);
/* Head of the candidate chain of a physical entry address, -1 when none. */
int overlay_loader_candidate_head(uint32_t physical_entry);

int load_one_dll(const char* path, void* handle);
int cand_register(uint32_t physical_entry, OverlayGeneratedFn fn, const OverlayManifestEntry* e,
                  int owner, int tier);
int loaded_pair_find(int tier, int provenance, uint64_t pair_id, const OverlayManifestEntry* es,
                     int count);
void loaded_pair_commit(int tier, int provenance, uint64_t pair_id, const OverlayManifestEntry* es,
                        int count);
int cache_entry_suppress_for_shortfall(int cache_index, int need);
/* 1 when the path is in the loaded-library list. */
int overlay_loaded_path_listed(const char* path);
/* Cancels a queued warm-up of the cache entry and drops a handle the warm thread holds. */
void overlay_image_warm_release(int cache_index);

int published_path_valid(const char* path, char* canonical_out);
PreparedOverlayLibrary* overlay_loader_prepare_published(const char* path);
int overlay_loader_commit_published(PreparedOverlayLibrary* prepared);
void overlay_loader_discard_prepared(PreparedOverlayLibrary* prepared);
void overlay_loader_rescan(void);
void overlay_loader_clear_lazy_miss(void);
int overlay_loader_set_load_freeze(int flag);
void overlay_loader_advance_generation(void);
/* Frees the loaded-pair records and clears the load times. */
void overlay_loader_forget_pairs(void);
/* The canonical cache root is computed again on next use. */
void overlay_loader_forget_canonical_root(void);
/* 1 when PSX_RUNTIME_PERF_DIAG was set at start-up. */
int overlay_loader_perf_diag(void);

#ifdef __cplusplus
}
#endif
