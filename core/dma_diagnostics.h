#pragma once
/* Diagnostic records of the DMA controller for the debug server: a ring of register-level
   events, a history of CD-ROM transfers with the drive's state at their ends, a log of completed
   CD-ROM loads by disc sector, and a view of every channel's registers. None of them influences
   emulation. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_DMA_TRACE_SIZE = 16384,
    PSX_CDROM_DMA_HISTORY_SIZE = 8192,
    PSX_CD_DMA_LOG_SIZE = 65536,
    PSX_DMA_TRACE_START = 0x53,      /* 'S' */
    PSX_DMA_TRACE_DICR_WRITE = 0x57, /* 'W' */
    PSX_DMA_TRACE_COMPLETE = 0x43,   /* 'C' */
};

typedef struct DmaTraceEntry {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    int32_t ch; /* -1 for a DICR write */
    uint32_t words;
    uint32_t reg_addr;
    uint32_t value;
    uint32_t mask;
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t dpcr;
    uint32_t dicr_before;
    uint32_t dicr_after;
    uint32_t i_stat_before;
    uint32_t i_stat_after;
    uint32_t func;
    uint32_t pc;
    uint32_t reserved;
} DmaTraceEntry;

typedef struct CdDmaHistoryEntry {
    uint64_t seq;
    uint32_t frame_start;
    uint32_t frame_end;
    uint32_t start_addr;
    uint32_t final_addr;
    uint32_t requested_words;
    uint32_t moved_words;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t dpcr;
    uint32_t dicr_start;
    uint32_t dicr_end;
    uint32_t i_stat_start;
    uint32_t i_stat_end;
    uint32_t func;
    uint32_t pc;
    uint32_t lba;
    uint32_t sector_size;
    uint32_t sector_read_pos_start;
    uint32_t sector_read_pos_end;
    uint8_t mode;
    uint8_t sector_available_start;
    uint8_t sector_available_end;
    uint8_t completed;
    uint8_t first_count;
    uint8_t last_count;
    uint16_t reserved0;
    uint32_t first_words[16];
    uint32_t last_words[16]; /* oldest first */
    uint32_t reserved1;
} CdDmaHistoryEntry;

typedef struct DmaDebugChannel {
    uint32_t madr, bcr, chcr, active, remaining_words, cycles_accum;
} DmaDebugChannel;

typedef struct DmaDebugState {
    uint32_t dpcr;
    uint32_t dicr; /* effective */
    DmaDebugChannel ch[7];
} DmaDebugState;

/* Entries ever written; the ring's first entry through the optional out pointer. */
uint64_t dma_debug_get_trace(const DmaTraceEntry** out);
void dma_debug_clear_trace(void);
uint64_t dma_debug_get_cdrom_history(const CdDmaHistoryEntry** out);
void dma_debug_clear_cdrom_history(void);

uint32_t cd_dma_log_get_total(void);
/* index counts entries ever written; lba = -1 (others untouched) when it was never written or
   has been overwritten. */
void cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* dest, uint32_t* size);

/* Nothing for null. */
void dma_debug_get_state(DmaDebugState* out);

#ifdef __cplusplus
}
#endif
