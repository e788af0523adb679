#pragma once
/* The rollback self-check: a developer switch (PSX_RB_SELFCHECK) that proves the machine
 * deterministic enough for rollback. At regular windows it snapshots the machine, records the
 * input and digests of the next frames, then loads the snapshot again and re-simulates those
 * frames several times, comparing each re-simulation with the one before. Snapshots are taken
 * and loads served at the interrupt check's poll (state/state_polls.h) or right after a present;
 * every load resumes through the scheduler. Main thread only.
 *
 * The pad side (mash, recorded samples, input lock) is in state/selfcheck_pads.h. */
#include "core/cpu/cpu_state.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Once, before the scheduler starts: reads the switches and enables the check when asked and the
   deterministic scheduler is on. Keeps the CPU record. */
void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);
/* Phase queries: a window is open (armed to replaying); frames are being recorded or
   re-simulated; the frontend must feed recorded input instead of sampling. */
int psx_selfcheck_defer_present(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_replay_input(void);
/* End of a frame's input handling (netplay off); a non-zero hold keeps a window from arming. */
void psx_selfcheck_finish_frame(int hold);
/* After the frame was presented: the load reserved for this moment (does not return when it
   loads). */
void psx_selfcheck_flush_load(void);

/* Results so far. */
typedef struct SelfcheckTotals {
    int phase;
    uint32_t window_no, windows_pass, windows_fail;
    uint32_t drift, cold_mismatches, cold_first_idx, mismatches, first_bad_idx;
} SelfcheckTotals;
void psx_selfcheck_totals(SelfcheckTotals* out);
/* The snapshot of the open window (null, 0 when none), for diagnostics. */
uint8_t* psx_selfcheck_snapshot(size_t* size);
/* Off, everything dropped and every setting back to its default (tests, a new machine). */
void psx_selfcheck_reset(void);

#ifdef __cplusplus
}
#endif
