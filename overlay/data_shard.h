#pragma once
/* Data-shard recorder: notes of the guest accesses made while a capture records. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_ds_recording; /* nonzero while a capture records */

void ds_note_read(uint32_t address, uint32_t length);
void ds_note_write(uint32_t address, uint32_t length);
void ds_note_dma_write(void);

/* A guest thread switch happens now. */
void ds_note_thread_switch(void);

#ifdef __cplusplus
}
#endif
