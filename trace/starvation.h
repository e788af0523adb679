#pragma once
/* Entry points of the SIO starvation ring and watchdog. Their callers (the SIO byte protocol,
   the device catch-up, the debug server's poll) stay in place; in this system the ring records
   nothing and every total reads 0. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StarvationRecord {
    uint8_t kind;
    uint8_t a, b;
    uint32_t value;
    uint16_t half;
    uint32_t c, d;
} StarvationRecord;

void starvation_ring_record(uint8_t kind, uint8_t a, uint8_t b, uint32_t value, uint16_t half,
                            uint32_t c, uint32_t d);
void starvation_watchdog_heartbeat(void);
/* Every 0x10000 and 0x100000 guest cycles from the device catch-up. */
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
void starvation_ring_reset(void);
void starvation_ring_dump(void);
uint64_t starvation_ring_total(void);
/* 0, leaving out untouched. */
int starvation_ring_get(uint64_t index, StarvationRecord* out);

#ifdef __cplusplus
}
#endif
