#pragma once
/* The SIO port (controllers and memory cards). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The port's part of the device catch-up. */
void sio_advance(uint32_t cycles);
/* Cycles until the next port event; 0xFFFFFFFF when none or mask bit 7 is clear. */
uint32_t sio_cycles_to_irq(uint32_t irq_mask);
/* Once per vertical blank: frees a memory-card transfer the guest left stuck. */
void sio_oxl_card_unstick_pump(void);

/* Registers 0x1F801040-0x1F80105F (8-bit accesses pass the word address). */
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
/* With 0 cycles: one step of a pending acknowledge countdown (run before every I_STAT read). */
void sio_tick(int cycles);
/* Nonzero while a stuck memory-card operation must keep the guest from masking interrupt 7. */
int sio_card_should_hold_imask_bit7(void);
/* Told after every I_MASK write. */
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
/* Transfer sequence number, bumped on every step of progress. */
uint32_t sio_get_seq(void);
/* Nonzero while a memory-card or controller transaction is in progress. */
int sio_card_protocol_active(void);

#ifdef __cplusplus
}
#endif
