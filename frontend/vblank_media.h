#pragma once
/* Load and movie detection of the per-vertical-blank work: fast loading engages after three
 * consecutive loading frames and lingers a few frames after the load; a playing movie is ended
 * through the game's table of frame totals, or by holding Start. The machine is reached through
 * a table of queries so the state machines can be driven by fakes. Main thread only. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VblankMediaQueries {
    int (*game_started)(void);
    int (*load_in_progress)(void);  /* the CD-ROM is reading for the game */
    int (*cd_wait_active)(void);    /* a state load waits on the drive */
    int (*data_read_active)(void);  /* data sectors are being read */
    int (*boot_turbo_active)(void); /* the high-level BIOS runs its boot fast */
    uint32_t (*mdec_decode_count)(void);
    int (*xa_stream_active)(void);
    uint32_t (*read_byte)(uint32_t address);
    void (*write_half)(uint32_t address, uint32_t value);
    void (*set_pad_word)(uint32_t slot, uint16_t buttons);
    uint32_t (*now_ms)(void);
} VblankMediaQueries;

/* Replaces the queries (null puts the machine's own back). */
void vblank_media_set_queries(const VblankMediaQueries* queries);

enum { TURBO_LOAD_RUN_CAP = 1048576 };
extern uint64_t g_turbo_loads_frames; /* windowed frames of fast loading that reached its pacing */

/* This frame's fast-loading decision (also on while the BIOS boots fast); records loading
 * edges in the load-transition ring. `off` is set with netplay or a re-simulation. */
int vblank_load_detect(uint64_t frame, int off);
/* This frame's movie decision: 1 while a movie plays and is being skipped. */
int vblank_movie_skip(int off);

/* Forgets both state machines (tests, a new session). */
void vblank_media_reset(void);

#ifdef __cplusplus
}
#endif
