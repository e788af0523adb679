#pragma once
/* The boundary probe: native overlay calls into the dispatcher at watched targets, logged and
   summarised per frame; armed, it halts the program when a frame crosses too often or the host
   stack grows too deep. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_XPROBE_WATCH_MAX = 32,
    PSX_XPROBE_DETAIL_RECORDS = 16384,
    PSX_XPROBE_SUMMARY_RECORDS = 512,
    PSX_XPROBE_OP_RES = 6, /* the only operation the probe itself records */
    PSX_XPROBE_SITE_BEFORE = 20,
    PSX_XPROBE_SITE_AFTER = 21,
};

typedef struct XprobeDetail {
    uint32_t frame;
    uint64_t cycle;
    uint32_t src; /* the call's return address */
    uint32_t tgt;
    uint32_t ds; /* a0 before the call, v0 after it */
    uint32_t sp, ra;
    uint32_t stk; /* host stack in use, KiB */
    uint32_t istat, imask;
    uint16_t depth;
    uint8_t op, site;
} XprobeDetail;

typedef struct XprobeSummary {
    uint32_t frame;
    uint32_t crossings;
    uint32_t a954; /* crossings to 0x8001A954 */
    int32_t depth_max;
    uint32_t stk_max_kb;
    uint64_t cycles; /* from the frame's first crossing to its close */
} XprobeSummary;

typedef struct BoundaryProbeState {
    XprobeDetail detail[PSX_XPROBE_DETAIL_RECORDS];
    uint64_t detail_seq;
    XprobeSummary summary[PSX_XPROBE_SUMMARY_RECORDS];
    uint64_t summary_seq;
    /* Crossings per frame, host stack KiB (0: no limit), first frame that may trip. */
    int frame_trip;
    int stk_kb;
    int warmup;
    int mixed_depth;
} BoundaryProbeState;
BoundaryProbeState* psx_boundary_probe(void);

/* Also clears the trip latch. */
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup);
/* "0x80010000, 0x80020000; 0x1234"; null or empty: none. PSX_XPROBE_WATCH is then not read. */
void dirty_ram_xprobe_watch_set(const char* list);
int dirty_ram_xprobe_watch_get(int index, uint32_t* address);
int dirty_ram_xprobe_watch_count(void);
int g_xprobe_watch(uint32_t address);
/* Site 0 before the dispatcher call, 1 after; 1 when logged. Armed, it may halt. */
int dirty_ram_xprobe_call_note(CPUState* cpu, uint32_t target, uint32_t ret, uint32_t site);
/* Closes the current frame's summary as a side effect. */
int dirty_ram_xprobe_json(char* buf, int size);

/* The environment is read again. */
void dirty_ram_xprobe_reset(void);

#ifdef __cplusplus
}
#endif
