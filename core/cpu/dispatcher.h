#pragma once
/* Turns the resume word `pc` into the next native call. One dispatcher serves every unit; a unit
   describes itself with a PsxDispatchUnit and wraps psx_dispatch_impl in its two entry points. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_PHYS_MASK = 0x1FFFFFFF,
    PSX_SCRATCHPAD_PAGE_MASK = 0xFFFFFC00u,
    PSX_SCRATCHPAD_BASE = 0x1F800000u,
};

typedef struct PsxDispatchEntry {
    uint64_t key; /* physical guest address; only the low 32 bits are compared */
    PsxGeneratedFn fn;
} PsxDispatchEntry;

/* The table is sorted by unique key. A window of size 0 maps nothing; a bless range with
   lo > hi gates nothing. */
typedef struct PsxDispatchUnit {
    const PsxDispatchEntry* table;
    uint32_t rows;
    uint32_t kernel_rom_lo;
    uint32_t kernel_size;
    uint32_t kernel_rom_to_ram; /* subtracted inside the kernel window */
    uint32_t shell_ram_lo;
    uint32_t shell_size;
    uint32_t shell_ram_to_rom; /* added inside the shell window */
    uint32_t bless_key_lo;     /* keys in [lo, hi] run only while kernel bless allows them */
    uint32_t bless_key_hi;
} PsxDispatchUnit;

/* Nonzero when host code carried the call out (control then returns to ra). */
typedef int (*PsxBiosHleHook)(CPUState* cpu, uint32_t physical_target);

typedef struct DispatcherState {
    int depth;                  /* dispatch loops on the host stack */
    int call_bail;              /* a nested call is being abandoned */
    uint32_t current_func_addr; /* key of the last native function dispatched */
    PsxBiosHleHook bios_hle_hook;
} DispatcherState;
/* const: calls in one function fold into one. */
DispatcherState* psx_dispatcher(void) __attribute__((const));

/* For the crash report: the last keys entered, the last function seen calling itself, and how
   abandoned calls ended. */
#define PSX_RECENT_FN_RING 64u
typedef struct DispatchStats {
    uint64_t bail_first;
    uint64_t bail_flattened;
    uint64_t bail_resolved;
    uint64_t static_hits;
    uint32_t recent_fn[PSX_RECENT_FN_RING];
    uint32_t recent_fn_i;
    uint32_t recursion_func;
} DispatchStats;
DispatchStats* psx_dispatch_stats(void) __attribute__((const));
void psx_recent_fn_reset(void);
/* The installed hook and the active unit stay. */
void psx_dispatcher_reset(void);

/* The physical address, the kernel window's ROM form moved to RAM and the shell's RAM form to
   ROM. */
uint32_t psx_dispatch_key(const PsxDispatchUnit* unit, uint32_t target);

const PsxDispatchEntry* psx_dispatch_lookup(const PsxDispatchUnit* unit, uint32_t key);

/* Until the code returns to `ret` with its entry stack pointer; ret 0: until pc is 0. */
void psx_dispatch_impl(const PsxDispatchUnit* unit, CPUState* cpu, uint32_t target, uint32_t ret);

#ifdef __cplusplus
}
#endif
