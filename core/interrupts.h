#pragma once
/* The interrupt controller (I_STAT, I_MASK) and the vertical-blank counter. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_IRQ_VBLANK = 0,
    PSX_IRQ_GPU = 1,
    PSX_IRQ_CDROM = 2,
    PSX_IRQ_DMA = 3,
    PSX_IRQ_TIMER0 = 4,
    PSX_IRQ_SIO_PAD = 7,
    PSX_IRQ_SIO = 8,
    PSX_IRQ_SPU = 9,
    PSX_IRQ_LIGHTPEN = 10,
    PSX_VBLANK_PERIOD_CYCLES = 564480,
};

extern uint32_t i_stat;
extern uint32_t i_mask;
extern uint64_t g_vblank_raise_count;

/* Nonzero while the CPU runs a runtime-entered exception handler. */
int psx_get_in_exception(void);

/* A device raises its line (the console's I_STAT bit number); source identifies the raiser. */
void psx_irq_raise(uint32_t bit, uint32_t source);

/* Recomputes CAUSE.IP2 from I_STAT and I_MASK after a register write. */
void psx_irq_refresh_cause_ip2(void);

void interrupts_init(void);
/* The vertical-blank counter's part of the device catch-up. */
void interrupts_advance_cycles(uint32_t n);
uint32_t interrupts_cycles_to_vblank(void);
/* Raises every vertical blank that has fallen due. */
void interrupts_service_scheduled_events(void);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t n);

#ifdef __cplusplus
}
#endif
