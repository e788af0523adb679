#pragma once
/* Memory-card read diagnostics: did the game see the data the card sent? A summary of the first
   completed sector reads, and a one-byte watch that records the next guest store of the byte
   the card handed over last. */
#include "trace/trace_stamp.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { CARD_READ_SUMMARY_MAX = 32, CARD_DATA_WRITES_CAPACITY = 4096 };

typedef struct CardReadSummary {
    uint64_t seq;
    uint64_t cycle;
    uint32_t func;
    uint32_t store_pc;
    uint16_t sector;
    uint8_t slot;
    uint8_t command;
    uint8_t checksum;
    uint8_t data_index;
    uint32_t dest;
    uint8_t data[16];
} CardReadSummary;

typedef struct CardDataWrite {
    uint64_t seq;
    uint64_t cycle;
    uint32_t address;
    uint32_t store_pc;
    uint32_t func;
    uint32_t value;
    uint16_t card_state;
    uint8_t data_index;
    uint8_t width;
    uint8_t slot;
} CardDataWrite;

/* A completed read command; data (may be null) is the sector's first bytes. Only the first 32
   reads are kept. */
void card_read_summary_record(uint32_t slot, uint8_t command, uint16_t sector, uint8_t checksum,
                              uint32_t data_index, const uint8_t* data, TraceStamp at);
/* The table and its count. */
int card_read_summary_get(const CardReadSummary** out);
void card_read_summary_reset(void);
/* Destination of the newest summary; nothing while the table is empty. */
void card_read_summary_set_dest(uint32_t address);

/* The byte the SIO port just handed the guest during a card data read: watch for it. */
void card_data_writes_arm(uint8_t byte, uint32_t card_state, uint32_t data_index, uint32_t slot);
/* Nonzero while a byte is watched: the bus calls card_data_writes_check only then. */
extern int g_card_data_writes_armed;
/* Every guest store while armed; 1 when it was the watched byte's store (and recorded), else 0. */
int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width, TraceStamp at);
/* The ring, its total and next index; returns min(total, capacity). */
int card_data_writes_get(const CardDataWrite** ring, uint64_t* total, uint32_t* next_index);
/* Ring, total, next index and the pending watch cleared. */
void card_data_writes_reset(void);

#ifdef __cplusplus
}
#endif
