#pragma once
/* The RAM-code interpreter's hooks into the guest clock. */

#ifdef __cplusplus
extern "C" {
#endif

/* Drops the executor's pending load delay without writing it. */
void dirty_ram_ld_delay_discard(void);
/* Resynchronises the interpreter's interrupt pump after a savestate load. */
void dirty_ram_irq_ambient_resync_after_restore(void);

#ifdef __cplusplus
}
#endif
