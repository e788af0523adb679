#pragma once
/* Process-wide controls the GTE consults besides its registers: the widescreen squash ratio with
   its far-depth exceptions (far threshold, suppression, dome expansion, dome probe), the
   geometry-correction cache of precise screen positions, and the precision timeline. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Projection controls. */
void gte_set_display_aspect(int w, int h);
int gte_ws_set_suppress(int on);
void gte_ws_set_far_threshold(int threshold);
int gte_ws_get_far_threshold(void);
/* Reports the depth statistics (min 0 when nothing was counted), then resets them. */
void gte_ws_get_sz_stats(int* min, int* max, int* count, int* far_count);
int gte_ws_set_dome_expand(int on, int a, int b);
void gte_ws_configure_dome_sites(const uint32_t* addresses, int count);
void gte_dome_probe(int on, int threshold);
int gte_dome_probe_dump(uint32_t* sites, uint32_t* counts, uint32_t* depths, int capacity);

/* Geometry-correction cache. */
void gte_geometry_correction_set(int on);
int gte_geometry_correction_enabled(void);
int gte_geometry_correction_lookup(uint32_t packed_sxy, int32_t* x, int32_t* y);
void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* unrecorded,
                                   uint32_t* ambiguous);
uint32_t gte_geometry_correction_hits(void);

/* Precision timeline and the precise-vertex wrappers. */
void gte_precision_timeline_invalidate(void);
int gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
void gte_precision_store_word(uint32_t address, uint32_t reg);
void gte_precision_invalidate_word(void);
int gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z);

/* Debug rings: not kept in this build. */
uint32_t gte_rtp_ring_total(void);
uint32_t gte_latch_total(void);
uint32_t gte_intpl_ring_total(void);
int gte_rtp_ring_dump_json(char* buf, size_t size);
int gte_intpl_ring_dump_json(char* buf, size_t size);
int gte_latch_dump_json(char* buf, size_t size);
int gte_fstat_dump_json(char* buf, size_t size, int unused);

#ifdef __cplusplus
}
#endif
