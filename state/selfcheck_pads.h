#pragma once
/* The rollback self-check's view of the pads: the scripted button mash it may put on pad 0, and
   the samples it records. */
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 with the mash word in *out while the self-check drives the pads; else 0. */
int psx_selfcheck_mash_override(uint16_t* out);
/* 1 while the self-check forbids live input from changing the pads; else 0. */
int psx_selfcheck_input_locked(void);
/* One pad sample (slot 0..7) as the host wrote it into the pads. */
void psx_selfcheck_note_pad(int32_t slot, uint16_t buttons, const uint8_t sticks[4], bool analog);

#ifdef __cplusplus
}
#endif
