#pragma once
/* The freeze watchdog: a thread that samples the running machine ten times a second, rewrites
   psx_freeze_heartbeat.json each time, and writes one freeze dump (with the emulation thread's
   native stack) on the first tick of a wedge: frames stopped, an exception re-entry storm,
   frames too slow, or a spin without progress. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum WedgeKind {
    WEDGE_NONE = 0,
    WEDGE_HARD_FREEZE = 1,
    WEDGE_REENTRY_STORM = 2,
    WEDGE_SLOW_FRAMES = 3,
    WEDGE_FATAL = 4,
    WEDGE_SPIN_FREEZE = 5,
} WedgeKind;

enum { HEARTBEAT_RING_SIZE = 64, HEARTBEAT_PERIOD_MS = 100 };

typedef struct HeartbeatSample {
    uint64_t frame;
    uint64_t cycle;
    uint64_t reentry_blocks;
    uint64_t dirty_insns;
    uint32_t cur_fn;
    uint32_t store_pc;
    uint32_t i_stat;
    uint16_t sio_stat;
    uint16_t sio_ctrl;
    uint8_t in_exc;
    uint8_t mc_max;
    int64_t wall;
    uint64_t tcp_ms;
    uint16_t t1_count;
    uint64_t t1_irq_fired;
    /* Not written to the files: what tells a wedge from a pause or a starved machine. */
    uint64_t mono_ms;      /* the watchdog's monotonic clock */
    uint64_t emu_wait_ns;  /* time the emulation thread spent runnable but waiting for a CPU */
    uint8_t guest_running; /* the guest was meant to run (no menu, no halt) */
    uint64_t game_native;  /* dispatches the game's generated unit had run natively */
} HeartbeatSample;

/* On the emulation thread, once, after the machine is set up: records that thread (for stack
   samples) and starts the watchdog. A non-empty tag replaces "psx-runtime" (cut to 31
   characters). Later calls do nothing. */
void freeze_heartbeat_start(const char* tag);
/* Asks whether the guest is loading from a device (the CD-ROM); while it answers 1, frames that
   come slowly or code that seems to spin are a load, not a freeze. Null forgets it. */
void freeze_heartbeat_set_loading_probe(int (*loading)(void));
/* While a modal menu or browser holds the guest (savestate menu, rewind strip, settings), the
   guest is not meant to run and frames that stop are no freeze: each begin is matched by an end.
   Any thread. */
void freeze_heartbeat_pause_begin(void);
void freeze_heartbeat_pause_end(void);
/* The desktop's id of the program's window (its X window), written as `window_id`, so whatever
   drives the window finds it by what the program says rather than by searching the desktop; 0
   while there is none. Any thread. */
void freeze_heartbeat_set_window(uint64_t id);
/* The clocks a tick reads (tests give their own; null restores the real ones): monotonic
   milliseconds, and the emulation thread's total time spent runnable but not running (its
   scheduler wait), in nanoseconds. */
void freeze_heartbeat_set_clocks(uint64_t (*monotonic_ms)(void), uint64_t (*emu_wait_ns)(void));
/* One dump of kind "fatal", once per process. Async-signal-safe. */
void freeze_heartbeat_fatal_dump(const char* reason);
const char* wedge_kind_name(uint32_t kind);

/* One tick now, on the calling thread (the watchdog thread runs the same). */
void freeze_heartbeat_tick(void);
/* The kind of the last wedge dumped (WEDGE_NONE before any). */
uint32_t freeze_heartbeat_last_wedge(void);
/* Ring, flags, pauses, clocks and the once-per-process fatal latch back to the start (tests). */
void freeze_heartbeat_reset(void);

#ifdef __cplusplus
}
#endif
