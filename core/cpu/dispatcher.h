#pragma once
/* The trampoline that turns the resume word `pc` into the next native call: the lookup in a
   generated unit's sorted dispatch table, the two address windows in which BIOS code runs from a
   RAM copy, the A0h/B0h/C0h call-vector short-cut, the kernel-bless gate, the fall-back to RAM
   code, and the rule by which a nested dispatch returns to its caller.

   One dispatcher serves every unit; a unit describes itself with a PsxDispatchUnit and wraps
   psx_dispatch_impl in its two entry points (<Prefix>_psx_dispatch, <Prefix>_psx_dispatch_call). */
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

/* One row of a unit's dispatch table: the physical guest address at which the entry starts
   (only its low 32 bits are compared) and its generated function or continuation stub. */
typedef struct PsxDispatchEntry {
    uint64_t key;
    PsxGeneratedFn fn;
} PsxDispatchEntry;

/* What the dispatcher needs of a unit: its table, sorted by key with unique keys, and the
   windows derived from its image. A window of size 0 maps nothing; a bless range with
   bless_key_lo > bless_key_hi gates nothing. */
typedef struct PsxDispatchUnit {
    const PsxDispatchEntry* table;
    uint32_t rows;
    uint32_t kernel_rom_lo;     /* physical ROM address of the kernel routines' ROM copy */
    uint32_t kernel_size;       /* bytes */
    uint32_t kernel_rom_to_ram; /* subtracted from a ROM address inside the kernel window */
    uint32_t shell_ram_lo;      /* physical RAM address of the shell's RAM copy */
    uint32_t shell_size;        /* bytes */
    uint32_t shell_ram_to_rom;  /* added to a RAM address inside the shell window */
    uint32_t bless_key_lo;      /* keys in [lo, hi] run only while kernel bless allows them */
    uint32_t bless_key_hi;
} PsxDispatchUnit;

/* Host-code handling in front of the table: nonzero when the call at this physical target was
   carried out (control then returns to ra). Null when nothing is installed. */
typedef int (*PsxBiosHleHook)(CPUState* cpu, uint32_t physical_target);

/* Dispatch state. The depth counts dispatch loops on the host stack (0 at the top level). */
typedef struct DispatcherState {
    int depth;
    int call_bail;              /* a nested call is being abandoned */
    uint32_t current_func_addr; /* key of the last native function dispatched */
    PsxBiosHleHook bios_hle_hook;
} DispatcherState;
/* Always the same instance: calls in one function fold into one. */
DispatcherState* psx_dispatcher(void) __attribute__((const));

/* The last 64 dispatch keys entered (slot = count mod 64), for the crash report, the key last
   seen entered again while it was still the newest one (a function calling itself), and how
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
/* No dispatch level open, no call being abandoned, the counters and the recent keys cleared; the
   installed hook and the active unit stay. */
void psx_dispatcher_reset(void);

/* The dispatch key of a guest address in this unit: the physical address, moved from the kernel
   window's ROM form to its RAM form and from the shell window's RAM form to its ROM form. */
uint32_t psx_dispatch_key(const PsxDispatchUnit* unit, uint32_t target);

/* The row whose key equals `key`, or null. */
const PsxDispatchEntry* psx_dispatch_lookup(const PsxDispatchUnit* unit, uint32_t key);

/* Runs guest code from `target` until it returns to `ret` with the stack pointer it had on
   entry; ret = 0 runs until the code leaves `pc` at 0. */
void psx_dispatch_impl(const PsxDispatchUnit* unit, CPUState* cpu, uint32_t target, uint32_t ret);

#ifdef __cplusplus
}
#endif
