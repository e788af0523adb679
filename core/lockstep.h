#pragma once
/* Lockstep recording and replay of guest accesses. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_LS_OFF = 0, PSX_LS_RECORDING = 1, PSX_LS_REPLAYING = 2 };

extern int g_ls_mode;
extern int g_ls_replay_active;
extern int g_ls_suppress_record;

/* Recording: note the access and return value. Replaying: the recorded value. */
uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t size, uint32_t value);

/* An exception handler is entered now. */
void ls_note_exception_entry(void);

#ifdef __cplusplus
}
#endif
