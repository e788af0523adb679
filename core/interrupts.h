#pragma once
/* The interrupt controller (I_STAT, I_MASK and CAUSE.IP2), and the frame countdown as the core
   reaches it: the GPU keeps it by its beam (the bus's GPU row; with no GPU, the power-on beam). */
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
    PSX_SIO_STALL_HOLD_CYCLES = 5644800, /* ten frames */
};

extern uint32_t i_stat;
extern uint32_t i_mask;

/* Vertical blanks raised since power-on. */
uint64_t interrupts_vblank_raise_count(void);
/* Full checks outside a handler since the last vertical blank; read whole from other threads. */
uint32_t interrupts_dispatch_count(void);
/* One more such check. */
void interrupts_note_dispatch(void);

/* Nonzero while the CPU runs a runtime-entered exception handler. */
int psx_get_in_exception(void);

/* A device raises its line (the console's I_STAT bit number); source identifies the raiser. */
void psx_irq_raise(uint32_t bit, uint32_t source);
/* CAUSE bit 10 = (I_STAT & I_MASK & 0x7FF) != 0, the other CAUSE bits untouched. Called after
   every change of either register. */
void psx_irq_refresh_cause_ip2(void);
/* Where CAUSE lives (inside the CPU record); null detaches it. */
void psx_irq_set_cause_ptr(uint32_t* cause);

/* Cycles until the next event that can raise an enabled interrupt: the nearest of the root
   counters, CD-ROM, DMA and SIO (each asked with I_MASK) and, when I_MASK enables it, the
   vertical blank. The idle skip, the precise slice and the debug server size their steps by it. */
uint32_t cycles_to_next_event(void);

/* Called after every vertical blank raised; null for none. */
typedef void (*PsxMidframeAudioPump)(void);
void psx_set_midframe_audio_pump(PsxMidframeAudioPump pump);

/* Everything back to power-on: the controller, the frame countdown and the check and exception
   state. */
void interrupts_init(void);
/* After a state load: the check and exception state back to rest, keeping the registers and
   the frame countdown the state brought. */
void interrupts_resync_after_restore(void);
/* The frame countdown's part of the device catch-up. */
void interrupts_advance_cycles(uint32_t n);
uint32_t interrupts_cycles_to_vblank(void);
/* Raises every vertical blank that has fallen due (none while a handler runs). */
void interrupts_service_scheduled_events(void);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t n);

#ifdef __cplusplus
}
#endif
