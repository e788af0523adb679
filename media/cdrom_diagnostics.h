#pragma once
/* The CD-ROM controller's own record of what it did, for the debug server, the DMA diagnostics
 * and the frontend's load detection: a trace ring, command and sector histories, per-sector
 * timing records with statistics, read bursts and probes. Written and read on the emulation
 * thread; none of it changes what the guest sees, and none of it is in the snapshot. Every ring
 * keeps a 64-bit sequence; an entry lives in slot sequence mod size and holds its own sequence. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CDROM_TRACE_ENTRIES = 65536,
    CDROM_HISTORY_ENTRIES = 8192,
    CDROM_TIMING_RECORDS = 4096,
    CDROM_BURSTS = 128,
};

typedef struct CdromTraceEntry {
    uint64_t seq;
    uint32_t addr, val, func, pc, frame, i_stat;
    uint8_t kind, w, index, stat, irq_enable, irq_flag, param, resp_read, resp_count, sector_avail,
        request, mode, pending_cmd, pending, reading, read_cmd;
    int32_t sector_pos, sector_size, pending_delay, read_delay;
} CdromTraceEntry;

typedef struct CdromCommandHistoryEntry {
    uint64_t seq, cycle;
    uint32_t frame, func, pc, i_stat;
    uint8_t kind, cmd, param_count, params[16], stat, request, irq_enable, irq_flag, mode;
    uint8_t seek_msf[3], read_msf[3], read_cmd, reading, pending_cmd, pending, queued_cmd, queued;
} CdromCommandHistoryEntry;

typedef struct CdromSectorHistoryEntry {
    uint64_t seq;
    int32_t lba, size;
    uint32_t frame;
    uint8_t mode, have_raw, raw_mode, xa_file, xa_channel, xa_submode, xa_coding, data_delivered,
        xa_audio_delivered, skip_reason;
    uint16_t bytes_len;
    uint8_t bytes[128];
} CdromSectorHistoryEntry;

enum {
    CDROM_TIMING_DATA = 1,
    CDROM_TIMING_DMA = 2,
    CDROM_TIMING_PENDED = 4,
    CDROM_TIMING_LOST = 8,
    CDROM_TIMING_IRQ_ARMED = 16,
    CDROM_TIMING_INTC_SEEN = 32,
};

typedef struct CdromTimingRecord {
    uint64_t seq, due, buffer, irq_arm, intc;
    uint32_t frame;
    int32_t lba;
    uint8_t flags;
} CdromTimingRecord;

typedef struct CdromBurst {
    uint32_t start_frame, end_frame;
    uint64_t start_ms, end_ms;
    uint32_t sectors, rate, divisor;
} CdromBurst;

typedef struct CdromLastSectorInfo {
    int32_t available, read_pos, size, lba, last_size;
    uint32_t frame;
    uint8_t mode, have_raw;
} CdromLastSectorInfo;

/* Trace kinds (the byte stored in an entry). */
enum {
    CDROM_TRACE_READ = 'R',
    CDROM_TRACE_WRITE = 'W',
    CDROM_TRACE_CMD = 'C',
    CDROM_TRACE_QUEUED = 'Q',
    CDROM_TRACE_SET_IRQ = 'I',
    CDROM_TRACE_FIRE_IRQ = 'F',
    CDROM_TRACE_IRQ_MASKED = 'f',
    CDROM_TRACE_INIT = 'N',
    CDROM_TRACE_SECTOR = 'S',
    CDROM_TRACE_SECTOR_SKIP = 's',
    CDROM_TRACE_XA_AUDIO = 'A',
    CDROM_TRACE_XA_UNSUPPORTED = 'X',
    CDROM_TRACE_XA_SKIP = 'a',
    CDROM_TRACE_OVERWRITE = 'O',
    CDROM_TRACE_INT1_REPLACED = 'P',
    CDROM_TRACE_DMA = 'D',
};

/* The trace ring is written only while something can read it: the debug server (running, or
 * asked for before the drive starts) or the DMA word trace. A register access polled in a loop
 * would otherwise pay for a 64-byte entry nobody reads; off, each trace point is one test. */
extern uint8_t g_cdrom_trace_recording;
void cdrom_trace_set_recording(int on);
void trace_cdrom_entry(int kind, int addr, int val, int w);
static inline void trace_cdrom(int kind, int addr, int val, int w) {
    if (g_cdrom_trace_recording) trace_cdrom_entry(kind, addr, val, w);
}
void record_command_history(int kind, int cmd, const void* params, uint32_t len);
uint64_t cdrom_debug_get_trace(const CdromTraceEntry** out);
uint64_t cdrom_debug_get_command_history(const CdromCommandHistoryEntry** out);
uint64_t cdrom_debug_get_sector_history(const CdromSectorHistoryEntry** out);
void cdrom_debug_clear_trace(void);
void cdrom_debug_clear_command_history(void);
void cdrom_debug_clear_sector_history(void);
/* Copies bytes of the last sector from `offset`; fills `info` when given. Returns the count. */
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t len, uint8_t* dst,
                                      CdromLastSectorInfo* info);

uint64_t cdrom_timing_total(void);
int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out);
/* Opens a new statistics window (records are kept). */
void cdrom_timing_reset(void);
/* The window's statistics as JSON members without braces. */
void cdrom_timing_stats_json(char* buffer, int size);

uint32_t cdrom_get_bursts(CdromBurst* out, uint32_t max);
uint32_t cdrom_get_burst_total(void);
uint64_t cdrom_get_dataready_fires(void);

/* The desync-bisect line of one command at `stage` ("ISSUE", "QUEUE" or "DONE"): the controller's
   registers, its answer and the disc's track facts, written into `out` (cut to `size`). */
void cd_bisect_cmd_line(char* out, size_t size, const char* stage, uint32_t cmd, const void* params,
                        uint32_t len);
/* That line on standard error, only while netplay's CD-ROM bisect mode runs. */
void cd_bisect_cmd_log(const char* stage, uint32_t cmd, const void* params, uint32_t len);

#ifdef __cplusplus
}
#endif
