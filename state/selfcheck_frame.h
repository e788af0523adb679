#pragma once
/* One frame of the rollback self-check: the pad rows the frame was fed and the machine's digests
   at its end, and how two such records are compared and reported. */
#include "core/cpu/cpu_state.h"
#include "state/state_digests.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SELFCHECK_PAD_SLOTS = 8, SELFCHECK_GPR_LIST_MAX = 12 };

/* One pad as the host wrote it: buttons active low, sticks LX LY RX RY. */
typedef struct SelfcheckPadRow {
    uint16_t buttons;
    uint8_t sticks[4];
    uint8_t analog;
    uint8_t valid;
} SelfcheckPadRow;

typedef struct SelfcheckFrame {
    SelfcheckPadRow pads[SELFCHECK_PAD_SLOTS];
    CoreDigestParts core;
    uint32_t av, aux, cd, spad, dma;
    SioDigestParts sio;
} SelfcheckFrame;

/* The digests of the machine now into `out`, its pad rows zeroed. The CPU is digested with pc 0:
   where a frame resumes legitimately differs between runs that agree. */
void sc_capture_digests(const CPUState* cpu, SelfcheckFrame* out);
/* Compares the digests part by part ("cpu", "clk", "tim", "ram", "dirty", "av", "aux", "cd",
   "spad", "dma", "sioR", "sioP", "sioM", "sioT"); the names that differ, joined by ",", go to
   `text` (cut to its size). Returns how many differ. */
int sc_diff_parts(const SelfcheckFrame* a, const SelfcheckFrame* b, char* text, size_t size);
/* "r<n>=<stored>/<current>" for each general register that differs, space separated, at most
   SELFCHECK_GPR_LIST_MAX; returns how many were listed (*cut set when the list is full). */
int sc_format_gpr_diff(const uint32_t stored[32], const uint32_t current[32], char* text,
                       size_t size, int* cut);
/* The register list as one "gpr_diff" line on standard error under `label`. */
void sc_dump_gpr_diff(const uint32_t stored[32], const CPUState* cpu, const char* label);

#ifdef __cplusplus
}
#endif
