#pragma once
/* The overlay library cache: layout, library names, ".ranges" manifests, the cache index and the
   lazy manifest index through which the loader finds functions without loading their libraries. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    OVERLAY_CACHE_IDX_CAP = 4096,
    OVERLAY_LAZY_CAP = 65536,
    OVERLAY_LAZY_LINK_CAP = 524288,
    OVERLAY_RAM_PAGES = 512,
    OVERLAY_MAX_RANGES = 16,
    OVERLAY_PATH_CAP = 768,
};
/* Library files are the host's shared objects, built for this platform. */
#define OVERLAY_LIB_SUFFIX ".so"
#define OVERLAY_ARCH "linux-x64"

typedef struct OverlayManifestEntry {
    uint32_t entry; /* 0x80000000 | physical address */
    uint32_t crc;
    uint32_t valid;
    uint32_t range_start[OVERLAY_MAX_RANGES]; /* as written */
    uint32_t range_len[OVERLAY_MAX_RANGES];
    uint32_t range_count;
} OverlayManifestEntry;

typedef struct OverlayCacheEntry {
    uint32_t region;
    uint32_t region_crc;
    uint64_t mtime;
    int32_t function_count;
    int32_t registered_count;
    uint8_t kind; /* 2 gcc tier, 1 tcc tier */
    uint8_t has_manifest;
    uint8_t load_failed;
    int32_t suppressed;
    int32_t bios_resident;
    char path[OVERLAY_PATH_CAP];
} OverlayCacheEntry;

typedef struct LazyManifestEntry {
    int32_t cache_index;
    OverlayManifestEntry entry;
    uint32_t checked_gen_sum;
    uint8_t check_state; /* 255 never checked */
    int32_t next_same_hash;
    int32_t next_same_library;
} LazyManifestEntry;

typedef struct OverlayLazyLink {
    int32_t lazy;
    int32_t next;
} OverlayLazyLink;

extern OverlayCacheEntry s_cache_idx[OVERLAY_CACHE_IDX_CAP];
extern int s_cache_idx_count;
extern LazyManifestEntry s_lazy_man[OVERLAY_LAZY_CAP];
extern int s_lazy_man_n;
extern int32_t s_lazy_entry_head[65536];
extern int32_t s_lazy_entry_tail[65536];
extern int32_t s_lazy_bundle_head[OVERLAY_CACHE_IDX_CAP];
extern int32_t s_lazy_page_head[OVERLAY_RAM_PAGES];
extern int32_t s_lazy_page_tail[OVERLAY_RAM_PAGES];
extern OverlayLazyLink s_lazy_range_links[OVERLAY_LAZY_LINK_CAP];
extern int s_lazy_range_link_n;
extern int s_lazy_man_overflow;
/* One bit per word of RAM: a native function may start there. */
extern uint32_t s_exact_entry_bitmap[65536 / 4];

/* Bucket of an entry address in the lazy and exact hash tables. */
static inline uint32_t overlay_entry_hash(uint32_t address) {
    return (uint16_t)(address * 31153u);
}

void scan_cache_dir(void);
void scan_one_cache_dir(const char* directory, int kind);
void abi_preflight_sweep(const char* directory);
void warn_on_cgtag_mismatch(const char* tier);
int cache_path_is_bios_resident(const char* library_path);
void load_bios_resident_shards(void);
/* Entries owned by the caller (free()), or null when the manifest is refused. */
OverlayManifestEntry* parse_manifest(const char* path, int* out_count, uint64_t* out_pair_id,
                                     int* out_has_pair, int* out_header_kind);
int psx_overlay_cache_name_parse(const char* name, uint32_t* out_region, uint32_t* out_crc);
int parse_hex8(const char* text, uint32_t* out);
/* The tier directory "<root>/<game>/<tier>/<arch>/<tag>" of the running configuration. */
int overlay_cache_tier_dir(const char* tier, char* out, size_t capacity);
/* The cache tag "cg%d_%08x_gc%08x_f%u" of the running configuration. */
void overlay_cache_tag(char* out, size_t capacity);
/* The configuration hash in that tag: what a compile command must file its libraries under. */
uint32_t overlay_cache_config_hash(void);
/* The configuration hash of the cache folder `library_path` sits in; 0 when that folder's name
   is no cache tag of this code generator. */
int overlay_cache_filed_hash(const char* library_path, uint32_t* out_hash);
/* Index of the cache entry with exactly this path, -1 when none. */
int overlay_cache_find(const char* path);

/* Final form of an existing path (links resolved, "." and ".." removed); 0 when it does not
   exist or does not fit (at most 1,023 characters). */
int overlay_path_canonicalize(const char* path, char* out, size_t capacity);
int overlay_path_canonicalize_handle(int fd, char* out, size_t capacity);
/* 1 when a game id may be used as one path component. */
int overlay_game_id_safe(const char* game_id);

#ifdef __cplusplus
}
#endif
