#pragma once
/* Host-code shortcuts in front of the dispatcher: the event calls of the B0h kernel table (BIOS
   call HLE), a one-time skip of the BIOS shell at boot, and a ring of the kernel calls seen. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_HLE_RING_SIZE = 16384,
    PSX_HLE_ROUTE_BIOS = 0,    /* left to the BIOS code */
    PSX_HLE_ROUTE_HOST = 1,    /* handled in host code */
    PSX_HLE_ROUTE_SKIPPED = 2, /* the shell was skipped */
    PSX_HLE_RECENT_MATCH = 8,  /* newest entries a repeated call may fold into */
};

typedef struct HleRingEntry {
    uint64_t seq;
    uint64_t cycle; /* first seen */
    uint64_t cycle_last;
    uint32_t vec; /* 0xA0, 0xB0, 0xC0, or the shell entry address */
    uint32_t fn;  /* t1 */
    uint32_t a0, a1, a2, a3;
    uint32_t ra;
    uint32_t v0; /* the result when handled, else 0 */
    uint32_t repeat;
    uint32_t tcb;
    uint8_t route;
    uint8_t exc; /* an exception handler was running */
} HleRingEntry;

/* What the start-up wants and what the image offers. */
typedef struct BiosHlePlanRequest {
    uint32_t want_call_hle;
    uint32_t keep_intro;
    uint32_t fast_boot;
    uint32_t call_available; /* the image has a DeliverEvent return anchor */
    uint32_t skip_available; /* the image has a shell entry anchor */
    uint32_t game_known;     /* the game's entry address is configured */
} BiosHlePlanRequest;

typedef struct BiosHlePlan {
    uint32_t call_on;
    uint32_t skip_on;
    uint32_t call_unavailable;
    uint32_t skip_unavailable;
} BiosHlePlan;

void psx_bios_hle_plan(BiosHlePlan* out, const BiosHlePlanRequest* request);
/* Each shortcut takes effect only when the active image has its anchor. Re-arms the shell skip. */
void psx_bios_hle_configure(int call_hle, int boot_skip);
/* The dispatcher hook: 1 when the call was carried out here (control returns to ra). */
int bios_hle_dispatch(CPUState* cpu, uint32_t physical_target);

int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
/* Boot skip on and the game not yet started: the start-up may run at full speed. */
int psx_bios_hle_boot_turbo_active(void);
const char* psx_bios_hle_backend_name(void);

uint64_t psx_hle_ring_seq(void);
/* Empties the ring (the sequence starts again at 0): a new boot or a new test machine. */
void psx_hle_ring_clear(void);
/* The entry written with this sequence while it is still in the ring, else null. */
const HleRingEntry* psx_hle_ring_entry(uint64_t seq);

#ifdef __cplusplus
}
#endif
