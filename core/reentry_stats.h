#pragma once
/* Interpreted entries of two fixed guest routines per frame: runaway re-entry is how mixed
   interpreted and compiled execution fails. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_REENTRY_HISTORY = 32 };

typedef struct ReentryFrame {
    uint32_t frame;
    uint32_t count;
    uint64_t cycle; /* when the count was closed */
} ReentryFrame;

typedef struct ReentrySite {
    ReentryFrame history[PSX_REENTRY_HISTORY];
    uint64_t seq; /* frames closed */
    uint32_t cur_count;
    uint32_t cur_frame; /* 0xFFFFFFFF: none yet */
    uint32_t max_per_frame;
} ReentrySite;

/* Before anything else is done with the target. */
void dirty_ram_reentry_note(uint32_t target);

/* A member "name": {...},\n of a larger object. */
int site_json(char* buf, int size, const char* name, const ReentrySite* site);
/* Members each ending ",\n", for the crash trace; a short buffer ends with "cut":true. */
int dirty_ram_re954_json(char* buf, int size);

void dirty_ram_reentry_reset(void);

#ifdef __cplusplus
}
#endif
