#pragma once
/* Debug hooks the machine calls and the small rings and watches behind them: the guest kernel
   call ring, the cycle watch, the one-shot dirty break on dispatch targets, the PC probe table
   with its presets, and the FMV-quiet flag. Recording runs on the emulation thread; readers read
   without a lock (entries carry their sequence numbers). */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DEBUG_BIOSCALL_RING = 65536,
    DEBUG_BIOSCALL_UNIQUE = 2048,
    DEBUG_CYC_WATCH_HITS = 1024,
    DEBUG_PC_PROBES = 16,
};

/* Register 31 / 29 of the registered CPU record, 0 when none. */
uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);

/* on != 0 sets the flag unless PSX_DEBUG_FMV_QUIET begins with '0'; returns the flag. */
int debug_server_set_fmv_quiet(int on);
int debug_server_fmv_quiet(void);

typedef struct BiosCallEntry {
    uint64_t seq;
    uint32_t table, index, func, a0, a1, a2, a3, ra, current_func, frame;
    uint8_t in_exc;
} BiosCallEntry;
typedef struct BiosCallUnique {
    uint32_t table, index;
    uint64_t count; /* 0: empty */
} BiosCallUnique;

void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1,
                         uint32_t a2, uint32_t a3, uint32_t ra);
uint64_t debug_bioscall_seq(void);
/* The entry of record number n (slot n mod 65,536). */
const BiosCallEntry* debug_bioscall_entry(uint64_t n);
uint64_t debug_bioscall_unique_count(void);
const BiosCallUnique* debug_bioscall_unique_table(void);

/* Cycle watch: end 0 counts every reach of the anchor; otherwise each anchor-to-end distance
   (in guest cycles). max_hits 0 keeps 16; at most 1,024. */
void debug_cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits);
void debug_cyc_watch_clear(void);
typedef struct CycWatchHit {
    uint32_t hit;
    uint32_t phys;
    uint64_t cycles;
} CycWatchHit;
int debug_cyc_watch_armed(void);
uint32_t debug_cyc_watch_hits(const CycWatchHit** ring);

/* Dirty break over [lo, hi) of dispatch targets: fires once, then disarms. Arming clears the
   latch of the last trigger; clearing only disarms. The hit count runs over the whole run. */
void debug_dirty_break_arm(uint32_t lo, uint32_t hi);
void debug_dirty_break_clear(void);
typedef struct DirtyBreakState {
    int armed;
    uint32_t lo, hi;
    uint64_t hits;
    uint32_t target, ra, a0, a1, a2, a3, sp, frame;
} DirtyBreakState;
void debug_dirty_break_state(DirtyBreakState* out);
/* Feeds the cycle watch, then tests the dirty break; 1 when it fired. Nothing pauses. */
int debug_server_dirty_break_maybe_pause(uint32_t target, CPUState* cpu);

/* PC probes: physical PCs whose samples the probe commands print; nothing records samples. */
typedef struct PcProbe {
    uint32_t pc;
    uint64_t count;
    uint32_t t0_zero, t0_nonzero, last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base,
        last_ot_index, last_frame;
} PcProbe;
/* Up to 511 characters of a list split at commas, spaces, tabs and line feeds; each piece a
   number in base 0, masked to its physical address; 0 and repeats skipped; at most 16 in all. */
void pc_probe_parse_list(const char* list);
void pc_probe_arm_qj_intro_defaults(void);
void pc_probe_arm_qj_intro_ot_defaults(void);
void pc_probe_arm_qj_intro_wood_defaults(void);
void pc_probe_arm_qj_intro_depth_defaults(void);
void pc_probe_arm_qj_intro_wood_dl_defaults(void);
/* Adds a preset by number: 2 the OT set, 3 wood, 4 depth, 5 wood display lists, 0 nothing, any
   other the intro set. */
void pc_probe_add_preset(long preset);
/* Empties and disarms the table; sample_max is the per-probe sample limit. */
void pc_probe_reset(uint32_t sample_max);
/* Arms the table when it holds a PC; returns the count. */
int pc_probe_arm_if_any(void);
int pc_probe_count(void);
int pc_probe_armed(void);
uint32_t pc_probe_sample_max(void);
const PcProbe* pc_probe_table(void);
/* PSX_QJ_INTRO_PROBE (a preset) and PSX_PC_PROBE (a list), read by the server's start. */
void pc_probe_arm_from_env(void);

/* Hooks the machine calls that have nothing to record in this build. */
void debug_server_log_probe(void);
void debug_server_log_sio_write(uint32_t address, uint32_t value, uint8_t width);
void debug_server_cyc_observe(void);
void debug_server_log_call_entry_cpu(void);
/* Stores entry as the last function entered. */
void debug_server_log_call_entry_fn(uint32_t entry);

/* Every ring, watch and table above back to its start (tests). */
void debug_diag_hooks_reset(void);

#ifdef __cplusplus
}
#endif
