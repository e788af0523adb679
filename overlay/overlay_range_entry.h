#pragma once
/* Range entry: with continuation mode (g_psx_cps_mode) a native function may be entered at an
   address inside its code ranges, with `pc` set to that address, so it resumes at its
   continuation label there. Emulation thread only. */
#include "overlay/overlay_loader_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the continuation-mode probe saw at its armed address. */
enum {
    OVERLAY_CPS_NO_CANDIDATE = 0,
    OVERLAY_CPS_VALIDATION_FAILED = 1,
    OVERLAY_CPS_RAN_NATIVE = 2,
    OVERLAY_CPS_DEVICE_TOUCH = 3,
    OVERLAY_CPS_NATIVE_OFF = 4,
    OVERLAY_CPS_SHADOW_GATED = 5,
};

typedef struct OverlayCpsProbe {
    uint32_t address; /* physical; 0 = disarmed */
    uint64_t count;   /* dispatches that reached the range lookup there */
    uint32_t chosen_entry;
    int32_t chosen_index; /* -2 after arming, -1 when none */
    int32_t range_count;  /* -1 when none */
    int32_t match;        /* -1 unchecked, 1 passed, 0 failed */
    int32_t outcome;      /* -1 after arming, else OVERLAY_CPS_* */
    int32_t in_range;     /* candidates not blacklisted whose ranges hold the address */
#ifdef __cplusplus
    OverlayCpsProbe()
        : address(0), count(0), chosen_entry(0), chosen_index(-2), range_count(-1), match(-1),
          outcome(-1), in_range(0) {}
#endif
} OverlayCpsProbe;

void overlay_range_entry_reset(void);
/* The sum of the page generations over the candidate's ranges. */
uint32_t overlay_candidate_pagegen_sum(const OverlayCandidate* k);
/* The candidate's CRC and delay-slot rule recomputed against live RAM (a rehash, counted, its CRC
   kept as the last one); `sum` becomes its validated generation. 1 when both hold. */
int overlay_candidate_rehash(OverlayCandidate* k, uint32_t sum);
/* A rehash that failed: counted, and the candidate stale (an invalidation when it was valid). */
void overlay_candidate_turn_stale(OverlayCandidate* k);
/* 1 when the candidate is not blacklisted, its entry is its lowest range start, one of its ranges
   holds the physical address and its code still matches live RAM. */
int range_candidate_matches(int cand, uint32_t physical);
/* The best such candidate (higher tier, then later registration), cached per address; -1. */
int overlay_find_by_range(uint32_t physical);
/* The last check before a range entry runs: 1 when the candidate's code matches live RAM (a
   stale one that matches again becomes valid); 0 leaves its state as it was. */
int overlay_range_recheck(int cand);
/* The probe when it is armed at this physical address, else null; and its filling with the
   lookup's result. */
OverlayCpsProbe* overlay_cps_probe_at(uint32_t physical);
void overlay_cps_probe_fill(OverlayCpsProbe* probe, uint32_t physical, int cand);
/* Arms the probe at an address (& 0x1FFFFFFF, 0 disarms) with its fields reset; reads it. */
void overlay_loader_cps_probe_set(uint32_t address);
void overlay_cps_probe_read(OverlayCpsProbe* out);

#ifdef __cplusplus
}
#endif
