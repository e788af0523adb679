#pragma once
/* The runtime event ring: small timestamped records of interrupt, DMA and device-queue events,
   always on, read back as a timeline when a freeze or a missed interrupt needs explaining. The
   machine stamps and writes them through core/event_record.h. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum EventRingKind {
    EVENT_RING_IRQ_DELIVER = 1,
    EVENT_RING_IRQ_GATE = 2,
    EVENT_RING_ISTAT_RAISE = 3,
    EVENT_RING_ISTAT_CHANGE = 4,
    EVENT_RING_DMA_KICK = 5,
    EVENT_RING_DMA_DONE = 6,
    EVENT_RING_MODE = 7,
    EVENT_RING_DMA_SCHED = 8,
    EVENT_RING_ENQ = 9,
    EVENT_RING_DEQ = 10,
} EventRingKind;

/* Execution mode stamped on each record. */
enum { EVENT_RING_MODE_STATIC = 1, EVENT_RING_MODE_NATIVE_OVERLAY = 2, EVENT_RING_MODE_INTERP = 3 };

enum { EVENT_RING_CAPACITY = 65536 };

typedef struct EventRingRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t pc;   /* guest pc of the last store */
    uint32_t func; /* guest function that began last */
    uint32_t ovl;  /* overlay whose load is in progress, 0 when none */
    uint32_t istat;
    uint32_t imask;
    uint32_t aux;
    uint16_t kind;
    uint8_t mode;
    uint8_t detail;
} EventRingRecord;

/* Claims the next slot with its sequence number set; the writer fills the rest. */
EventRingRecord* event_ring_claim(void);
/* Forgets every record: the counter restarts at 0. */
void event_ring_clear(void);
/* Records written since the last clear. */
uint64_t event_ring_total(void);
/* The record with this sequence number's slot (read as it is, whatever it holds). */
const EventRingRecord* event_ring_slot(uint64_t seq);
/* Writes the newest records, oldest first, as a JSON array to path (null: "event_ring.json");
   returns how many, or -1 when the file cannot be opened. */
int event_ring_dump_file(const char* path);
/* {"total":..,"events":[..]} with the newest n records (n <= 0: 256), oldest first, cut at a
   record boundary to fit; returns the length. */
int event_ring_dump_json(char* buf, int size, int n);
/* One record as a JSON object into buf; returns the length. */
int event_ring_format_record(const EventRingRecord* r, char* buf, size_t size);
const char* event_ring_kind_name(uint16_t kind);
const char* event_ring_mode_name(uint8_t mode);

#ifdef __cplusplus
}
#endif
