#pragma once
/* Parity trace: follows one guest BIOS thread event by event (dispatches, switches away), with
   the watched thread's saved EPC and state, up to six watched guest words and who last wrote
   each of them. A trigger pc freezes the trace so the events leading up to it stay. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Reads one aligned guest word for the trace. */
typedef uint32_t (*ParityReadFn)(struct CPUState* cpu, uint32_t address);

enum {
    PARITY_EVENT_FUNCTION_ENTRY = 0, /* "dispatch" */
    PARITY_EVENT_THREAD_SWITCH = 1,  /* "changethread" */
    PARITY_EVENT_RFE = 2,
    PARITY_EVENT_YIELD = 3,
    PARITY_EVENT_SAVE = 4,
    PARITY_EVENT_RESTORE = 5,
    PARITY_EVENT_TRIGGER = 6,
};

enum { PARITY_WATCH_MAX = 6, PARITY_RING_CAPACITY = 131072 };

typedef struct ParityTraceRecord {
    uint64_t seq;
    uint32_t host_frame;
    uint32_t kind;
    uint64_t host_cycle;
    uint32_t current_tcb;
    uint32_t target;
    uint32_t ra;
    uint32_t sp;
    uint32_t watched_epc;
    uint32_t watched_state;
    uint32_t pc;
    uint32_t watch_values[PARITY_WATCH_MAX];
    uint32_t writer_pc[PARITY_WATCH_MAX];
    uint64_t writer_cycle[PARITY_WATCH_MAX];
    uint32_t writer_frame[PARITY_WATCH_MAX];
    uint32_t writer_tcb[PARITY_WATCH_MAX];
} ParityTraceRecord;

/* Count clamped to 0..6; a null list empties every slot. Also restarts the reads ring. */
void parity_trace_config(uint32_t watched_tcb, uint32_t trigger_pc, uint32_t epc_offset,
                         uint32_t state_offset, const uint32_t* watch, int count);
void parity_trace_arm(int flag);
/* Counters, frozen flag, both rings, last writers and the current TCB back to zero. */
void parity_trace_reset(void);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
uint64_t parity_trace_reads_total(void);
/* Records carry the caller's guest cycle and host frame. */
void parity_trace_record(uint32_t kind, uint32_t target, uint32_t ra, uint32_t sp, uint32_t pc,
                         ParityReadFn reader, struct CPUState* cpu, uint64_t host_cycle,
                         uint32_t host_frame);
/* Nonzero while armed: the bus calls parity_trace_note_write only then. */
extern int g_parity_trace_armed;
/* Every guest store: marks the last writer of each watched word the store overlaps. */
void parity_trace_note_write(uint32_t address, uint32_t length, uint32_t writer_pc,
                             uint64_t host_cycle, uint32_t host_frame);
void parity_trace_note_read(uint32_t address, uint32_t first, uint32_t second, uint64_t host_cycle,
                            uint32_t host_frame);
/* The newest n records (capped at those written and the ring), oldest first; the count. */
uint32_t parity_trace_get(ParityTraceRecord* out, uint32_t n);
uint32_t parity_trace_reads_get(ParityTraceRecord* out, uint32_t n);
const char* parity_kind_str(uint32_t kind);

#ifdef __cplusplus
}
#endif
