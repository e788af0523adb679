#pragma once
/* What the overlay loader counts and keeps, for the debug server, the frontend and the crash
   report: JSON dumps (one whole JSON text each, never beyond `size`; the number of characters
   written), summaries and the register fingerprint log. */
#include "core/cpu/cpu_state.h"
#include "overlay/overlay_native.h"

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

int overlay_loader_dump_shadow(char* buf, int size);
int overlay_loader_dump_shadow_detail(char* buf, int size);
int overlay_loader_dump_native_ring(char* buf, int size);
int overlay_loader_dump_candidates(char* buf, int size);
int overlay_loader_dump_candidates_at(uint32_t address, char* buf, int size);
/* The region a lazy load would recover for the address and the lazy-manifest entries there. */
int overlay_loader_dump_lazy_at(uint32_t address, char* buf, int size);

void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences,
                                       uint32_t* first_entry);
void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* reports);
void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* nothing,
                                     uint64_t* sr_off, uint64_t* no_delivery, uint64_t* entered);

/* CRC-32 of registers 1 to 31, HI and LO. */
uint32_t overlay_regs_crc(const CPUState* cpu);
/* Writes the logged dispatches, oldest first, through a temporary renamed over `path`; the
   number written, -1 (the file at `path` untouched) when it cannot be created or a write
   failed. */
int overlay_loader_write_fp_file(const char* path);
/* The same into an open text stream (the caller closes it); -1 when a write failed. */
int overlay_loader_write_fp(FILE* out);
/* Forgets every logged dispatch (and reads the switch again at next use). */
void overlay_fp_reset(void);

/* The continuation-mode probe's results as the debug command reports them (the probe itself
   lives with the range entry, overlay_range_entry.h). The getter skips null pointers. */
void overlay_loader_cps_probe_get(uint32_t* pc, uint64_t* count, uint32_t* chosen_addr, int* ci,
                                  int* chosen_nranges, int* crc_matched, int* outcome,
                                  uint32_t* cands_in_range);

#ifdef __cplusplus
}
#endif
