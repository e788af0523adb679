#pragma once
/* Parity trace: who last wrote a handful of watched guest words. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void parity_trace_note_write(uint32_t ram_offset, uint32_t length, uint32_t writer_pc);

#ifdef __cplusplus
}
#endif
