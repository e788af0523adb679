#pragma once
/* The CD-ROM controller: registers, commands and interrupts, the read engine with its sector
   buffers, XA-ADPCM and CD audio, and the speed policy. One drive per process. */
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

/* Resets the controller and mounts the image (null keeps the mounted disc; a failed open leaves
   the drive empty). */
void cdrom_init(const char* image_path);
/* 1 when an image is mounted. */
int cdrom_has_disc(void);
/* The four bytes that end GetID's answer with a disc (the disc's region text). */
void cdrom_set_id_bytes(const uint8_t bytes[4]);
/* The disc-reinsert hotkey: the drive stops and reports a fresh disc. */
void debug_force_cd_reinsert(void);

/* The controller's part of the device catch-up. */
void cdrom_advance(uint32_t cycles);
/* cdrom_advance(33,868). */
void cdrom_tick(void);
/* Cycles until the next controller event; 0xFFFFFFFF when none or mask bit 2 is clear. */
uint32_t cdrom_cycles_to_irq(uint32_t irq_mask);

/* Registers 0x1F801800-0x1F801803 (8-bit values; the index register selects the bank). */
uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);

/* DMA channel 3: nonzero while data is requested and a sector is in the data FIFO. Words past
   the sector's end are its padding byte four times over, as the console's FIFO gives them. */
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
/* Up to max_words whole words into out, as that many cdrom_dma_read calls would hand them, never
   crossing the sector's end in one call; returns how many (0 when not ready). */
uint32_t cdrom_dma_read_block(uint32_t* out, uint32_t max_words);
/* Words in the current sector (its size, or 2340 / 2048 bytes by the mode, rounded up). */
uint32_t cdrom_dma_sector_word_count(void);
/* LBA of the last Setloc command; negative when none. */
int32_t cdrom_get_setloc_lba(void);
/* LBA of the last sector read; -1 before the first. */
int32_t cdrom_get_delivered_lba(void);
/* Fills the snapshot; nothing for null. */
void cdrom_debug_snapshot(CdromDebugSnapshot* out);

/* The controller as a flat blob for savestates and digests (4,931 bytes); the read accepts only
 * a blob of exactly that length (1), else changes nothing (0). Cycle times travel as distances
 * from the current cycle. */
uint32_t cdrom_snapshot_bytes(void);
void cdrom_snapshot_write(void* buffer);
int cdrom_snapshot_read(const void* blob, uint32_t length);
/* The next-sector time again from the remaining read delay. */
void cdrom_resync_deadlines_after_restore(void);

/* The frontend's questions once per vertical blank (fast-forward and movie handling). */
int cdrom_load_in_progress(void);
int cdrom_data_read_active(void);
int cdrom_xa_stream_active(void);
int cdrom_fmv_stream_pending(void);

/* Speed policy: 1 = real time, n = delays divided by n, 0 = instant (a rate of sectors per
   vertical blank). The game divisor takes effect when the game's own code starts. */
void cdrom_set_speed(int divisor);
void cdrom_set_game_speed(int divisor);
void cdrom_notify_game_started(void);
void cdrom_set_instant_rate(int rate);
int cdrom_get_instant_rate(void);
/* Warm routes: a Setloc to arm_lba arms the route, Setlocs through lbas[] in order follow it,
   and while it is followed sectors arrive at `rate` per vertical blank. */
void cdrom_register_warm_route(int arm_lba, const uint32_t* lbas, uint32_t count, int rate);
void cdrom_warm_route_set_enabled(int enabled);
void cdrom_warm_route_stats_json(char* buffer, uint32_t size);
/* After a savestate or rewind load: the drive's long waits are capped for a while. */
void cdrom_accelerate_after_savestate(void);
void cdrom_apply_savestate_delay_caps(int verbose);
void cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int cdrom_savestate_boost_vblanks_remaining(void);

extern int32_t g_disc_speed_divisor;
extern int32_t g_game_divisor;
extern int32_t g_instant_max_per_frame;

#ifdef __cplusplus
}
#endif
