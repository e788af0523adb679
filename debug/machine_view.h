#pragma once
/* The machine as the crash report and the freeze watchdog see it: the CPU record, RAM peeks and
   the scratchpad, read from any thread with relaxed loads (a view may mix moments) and written
   with the signal-safe text builder. */
#include "debug/json_out.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One peek: where its bytes come from and how many there are after the window clamps. */
typedef struct MachinePeek {
    const uint8_t* src; /* null when the address lies in neither RAM nor the scratchpad */
    uint32_t len;
} MachinePeek;

MachinePeek machine_peek(uint32_t address, uint32_t length);
/* The CPU's ra and s0 (0 without a CPU record) and the J/JAL target of the call that set ra
   (0 when there is none). Returns 0 without a CPU record. */
int machine_call_site(uint32_t* ra, uint32_t* s0, uint32_t* jal_target);
/* {"addr":"0x%08X","len":n,"hex":"..."} for a peek of length at address. */
void machine_write_peek(JsonOut* o, uint32_t address, uint32_t length);
/* The members of "cpu" (pc .. gpr) without braces, zeros without a CPU record. */
void machine_write_cpu_members(JsonOut* o);

/* The compact CPU, scratchpad and RAM-peek block of the heartbeat file and the freeze dumps;
   returns the text length (0 with fewer than 64 bytes of room). */
int hb_format_cpu_scratchpad(char* buf, int size);
/* One peek object appended at pos; returns the new length. */
int hb_append_ram_peek(char* buf, int pos, int size, uint32_t address, uint32_t length);

#ifdef __cplusplus
}
#endif
