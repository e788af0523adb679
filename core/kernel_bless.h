#pragma once
/* Kernel bless: whether a kernel routine's RAM copy still equals the BIOS bytes its native code
   was generated from. Verdicts are cached per body until a write into the window resets them. */
#include "core/bios_module.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_KBLESS_MAX_BODIES = 4096,
    PSX_KBLESS_UNVERIFIED = 0,
    PSX_KBLESS_VERIFIED = 1,
    PSX_KBLESS_MISMATCHED = 2,
};

typedef struct KernelBlessState {
    int32_t enabled; /* -1: not yet decided */
    uint32_t lo;     /* RAM offset */
    uint32_t span;
    uint32_t rom_off;
    uint8_t state[PSX_KBLESS_MAX_BODIES];
} KernelBlessState;
KernelBlessState* psx_kernel_bless(void);

/* Counted since start-up; a reset for boot leaves them. */
typedef struct KernelBlessCounters {
    uint64_t native_hits;
    uint64_t verifies;
    uint64_t mismatches;
    uint64_t invalidations;
} KernelBlessCounters;
KernelBlessCounters* psx_kernel_bless_counters(void);

typedef struct KernelBlessStats {
    uint64_t entries;
    uint64_t clean;
    uint64_t mismatch;
    uint64_t native_hits;
    uint64_t verifies;
    uint64_t invalidations;
} KernelBlessStats;

/* 1: run the native function for this physical address; 0: treat it as having none. */
int psx_kernel_bless_dispatchable(uint32_t address);
/* A RAM range was rewritten wholesale: every verdict is reset (counted) when it overlaps. */
void psx_kernel_bless_note_range(uint32_t ram_offset, uint32_t length);
uint64_t psx_kernel_bless_stats(KernelBlessStats* out);
void psx_kernel_bless_resync_after_restore(void);
void psx_kernel_bless_reset_for_boot(void);

/* A kernel window inside RAM, every body inside it with lo < hi, entries strictly ascending, at
   most PSX_KBLESS_MAX_BODIES rows. `error` (if given) receives why a record was refused. */
int psx_kernel_bless_validate_record(const PsxBiosImage* image, const PsxKernelBody* bodies,
                                     uint32_t count, char* error, uint32_t error_size);

/* Resets the bodies whose range contains the store. */
void kernel_bless_note_cpu_store(uint32_t ram_offset);

#ifdef __cplusplus
}
#endif
