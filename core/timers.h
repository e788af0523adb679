#pragma once
/* The three root counters: advanced in bulk by the device catch-up, event by event. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_TIMERS_BASE = 0x1F801100,
    PSX_TIMERS_SNAPSHOT_BYTES = 48,
    PSX_TIMER_IRQ_LINE_0 = 4, /* timer t raises I_STAT bit 4 + t */
};

/* Mode register bits. */
enum {
    PSX_TIMER_MODE_RESET_ON_TARGET = 1u << 3,
    PSX_TIMER_MODE_IRQ_ON_TARGET = 1u << 4,
    PSX_TIMER_MODE_IRQ_ON_WRAP = 1u << 5,
    PSX_TIMER_MODE_REPEAT = 1u << 6,
    PSX_TIMER_MODE_TOGGLE = 1u << 7,
    PSX_TIMER_MODE_NO_REQUEST = 1u << 10,
    PSX_TIMER_MODE_REACHED_TARGET = 1u << 11,
    PSX_TIMER_MODE_WRAPPED = 1u << 12,
    /* Ours, never read back: a sync mode 3 counter has seen its first blank and runs freely. */
    PSX_TIMER_MODE_SYNC_RELEASED = 1u << 13,
};

typedef struct PsxTimer {
    uint16_t counter;
    uint32_t mode;
    uint16_t target;
    uint32_t irq_line; /* toggle-mode line state, 0 or 1 */
} PsxTimer;

void timers_init(void);
uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t irq_mask);
/* One tick at a time; kept for callers that want single-step counting. */
void timers_tick(uint32_t cycles);

void timers_get_snapshot(uint16_t counters[3], uint32_t modes[3], uint16_t targets[3],
                         uint32_t irq_lines[3], uint32_t fracs[3]);
void timers_set_snapshot(const uint16_t counters[3], const uint32_t modes[3],
                         const uint16_t targets[3], const uint32_t irq_lines[3],
                         const uint32_t fracs[3]);
/* Any thread: one counter's state, each output optional; nothing for a timer above 2. */
void timers_get_debug(uint32_t timer, uint16_t* counter, uint16_t* target, uint32_t* mode,
                      uint64_t* irq_events);

/* Any thread: interrupt events of one timer (target or wrap with its interrupt enabled) since
   timers_init; 0 for a timer above 2. */
uint64_t timers_irq_fired(uint32_t timer);

/* The 48-byte little-endian savestate section. */
uint32_t timers_snapshot_bytes(void);
void timers_snapshot_write(void* buffer);
/* 1 after restoring; 0 with nothing changed when the buffer is null or not 48 bytes, or holds
   what the counters cannot: reserved mode bits, a line other than 0 or 1, or a fraction of a
   tick at or above its source's tick. */
int timers_snapshot_read(const void* buffer, size_t length);

#ifdef __cplusplus
}
#endif
