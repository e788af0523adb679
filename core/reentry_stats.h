#pragma once
/* Re-entry statistics: how often two fixed guest routines are entered through the interpreter's
   dispatch, per frame, with the last 32 closed frames kept. Runaway re-entry (a routine entered
   many times per frame) is how mixed interpreted and compiled execution fails. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_REENTRY_HISTORY = 32 };

typedef struct ReentryFrame {
    uint32_t frame;
    uint32_t count;
    uint64_t cycle; /* guest clock when the frame's count was closed */
} ReentryFrame;

typedef struct ReentrySite {
    ReentryFrame history[PSX_REENTRY_HISTORY];
    uint64_t seq;       /* frames closed so far */
    uint32_t cur_count; /* entries in the current frame */
    uint32_t cur_frame; /* 0xFFFFFFFF: none yet */
    uint32_t max_per_frame;
} ReentrySite;

/* The interpreter's dispatch of target, before anything else is done with it. */
void dirty_ram_reentry_note(uint32_t target);

/* One site as a member "name": {...},\n of a larger object; returns the length written. */
int site_json(char* buf, int size, const char* name, const ReentrySite* site);
/* The three sites as members (each ending ",\n") for the crash trace. Both stop at the buffer's
   end and then end with the member "cut":true. */
int dirty_ram_re954_json(char* buf, int size);

/* Back to no frames (tests). */
void dirty_ram_reentry_reset(void);

#ifdef __cplusplus
}
#endif
