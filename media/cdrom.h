#pragma once
/* The CD-ROM controller. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The controller's debug snapshot, read by the debug server and the DMA transfer history. */
typedef struct CdromDebugSnapshot {
    uint64_t seq;
    uint8_t index, stat, request, irq_enable, irq_flag, mode;
    uint8_t seek_msf[3];
    uint8_t pending_cmd, queued_cmd;
    uint8_t queued, queued_len;
    int32_t has_disc, param_count, response_read, response_count;
    int32_t sector_read_pos, sector_available, sector_size, reading;
    int32_t read_msf[3];
    uint8_t read_cmd, filter_file, filter_channel, muted;
    int32_t read_delay, present_delay, pending_active, pending_delay, pending_phase, divisor;
    uint32_t i_stat;
    int32_t last_sector_lba, last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
    uint64_t read_hold_cycles, read_hold_events, int1_pended, int1_lost, ring_starved, ring_dropped,
        accel_consumer_waits, accel_consumer_wait_cycles;
    uint8_t int1_pending_now;
} CdromDebugSnapshot;

/* The controller's part of the device catch-up. */
void cdrom_advance(uint32_t cycles);
/* Cycles until the next controller event; 0xFFFFFFFF when none or mask bit 2 is clear. */
uint32_t cdrom_cycles_to_irq(uint32_t irq_mask);
/* The game proper has started: the controller's pending game-start setting takes effect. */
void cdrom_notify_game_started(void);

/* Registers 0x1F801800-0x1F801803 (8-bit values; the index register selects the bank). */
uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);

/* DMA channel 3: nonzero while data is requested and at least one word remains in the sector. */
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
/* Words in the current sector (its size, or 2340 / 2048 bytes by the mode, rounded up). */
uint32_t cdrom_dma_sector_word_count(void);
/* LBA of the last Setloc command; negative when none. */
int32_t cdrom_get_setloc_lba(void);
/* Fills the snapshot; nothing for null. */
void cdrom_debug_snapshot(CdromDebugSnapshot* out);

#ifdef __cplusplus
}
#endif
