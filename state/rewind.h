#pragma once
/* Rewind: a raw snapshot of the machine every few frames in a bounded ring, each with a small
 * thumbnail, and a browser strip the player steps back through to resume from one. Captures and
 * loads happen at the interrupt check's poll, like slot savestates. Main thread only. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decided once from PSX_REWIND and its family; later calls return the decision. */
int rewind_wanted(void);
/* The nearest allowed interval (1, 4, 8, 12, 15) and depth (50, 100, 150, 200), ties to the
   smaller, after the ranges of the environment switches. */
uint32_t rewind_snap_interval(int n);
uint32_t rewind_snap_depth(int n);
void psx_rewind_set_depth(int n);
void psx_rewind_set_interval(int n);
int psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
void psx_rewind_shutdown(void);
/* Shut down and every setting back to undecided (tests, a new process). */
void psx_rewind_reset(void);
int psx_rewind_enabled(void);
uint32_t psx_rewind_interval(void);
uint32_t psx_rewind_depth(void);
/* Snapshots kept and the tick of entry i (oldest first). */
uint32_t psx_rewind_count(void);
uint32_t psx_rewind_tick_at(uint32_t i);
int psx_rewind_selection(void);
void psx_rewind_note_frame(void);

int psx_rewind_toggle(void);
int psx_rewind_cancel(void);
int psx_rewind_accept(void);
void psx_rewind_move(int delta);
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms);
int psx_rewind_is_open(void);
int psx_rewind_present_tick(uint32_t now_ms);

#ifdef __cplusplus
}
#endif
