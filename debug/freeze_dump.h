#pragma once
/* Freeze dumps: one file per wedge (and one for a fatal end) with the machine's counters, the
   heartbeat sample ring, the debug server's trace sections and the emulation thread's native
   stack. Written with the signal-safe text builder, so a crash handler can write one too. */
#include "debug/freeze_heartbeat.h"
#include "debug/json_out.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The values one tick gathers. */
typedef struct FreezeValues {
    int64_t wall;
    uint64_t frame, cycle;
    uint32_t cur_fn, store_pc;
    uint64_t total_checks;
    uint32_t dispatch_count;
    uint32_t in_exc;
    uint64_t cooldown, exc_entries, reentry_blocks;
    int sio_irq_pending, sio_irq_countdown;
    uint16_t sio_stat, sio_ctrl;
    int card_active;
    int mc_max, tx_writes;
    uint32_t i_stat, i_mask;
} FreezeValues;

/* Writes one dump of this kind; returns at once while another dump is being written. The file
   is "psx_freeze_dump_<tag>_<wall>.json", with "_2", "_3", ... added when a dump of the same
   second exists. A run writes at most 8 wedge dumps and 8 MiB of them (the first ones are kept;
   reaching the limit is said once on standard error); the fatal dump comes on top. 1 when this
   call wrote a dump. */
int freeze_dump_write(uint32_t kind, const FreezeValues* v, const HeartbeatSample* ring, int head,
                      int count);
/* The path of the last dump written ("" before any). */
const char* freeze_dump_last_path(void);
/* The sample ring, oldest first, one line per sample. */
void freeze_ring_write(JsonOut* o, const HeartbeatSample* ring, int head, int count);
/* The emulation thread's native stack as a JSON array ("[]" on that thread itself or when it
   does not answer). */
void freeze_dump_main_stack_json(JsonOut* o);
const char* freeze_dump_backend_tag(void);
void freeze_dump_set_backend_tag(const char* tag);
uint32_t freeze_dump_last_kind(void);
/* Said by the crash-signal handler before its dump: a dump written inside a signal handler
   leaves out what needs the allocator (the frame history), so a crash inside malloc cannot hang
   it. */
void freeze_dump_note_crash_signal(void);
/* Last kind, tag, path and the run's dump count back to their start values (tests). */
void freeze_dump_reset(void);

#ifdef __cplusplus
}
#endif
