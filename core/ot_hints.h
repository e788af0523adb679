#pragma once
/* Per-game notes of ordering-table slot addresses (word-aligned, 0x800F0000..0x800F7FFC). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void psx_qj_note_wood_batch_ot(uint32_t address);
/* tag: four ASCII characters packed little-endian ("CODE", "GLOW", "BOX_" are remembered apart). */
void psx_qj_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag);
uint32_t psx_qj_wood_batch_ot(void);
void psx_qj_note_sibling_ot_hint(uint32_t address);
uint32_t psx_qj_sibling_ot_hint(void);

#ifdef __cplusplus
}
#endif
