#pragma once
/* The devices on the bus that live above the CPU's folder, as rows of functions: the I/O map
   routes their registers here, the clock catches them up and asks for their next event, and the
   interrupt controller asks what it needs of them. Each device's own folder installs its row at
   start-up (and again whenever it resets, which costs nothing); until then an entry reads as an
   absent device: reads give 0, writes and catch-up do nothing, and no event ever comes due. The
   hot callers load one pointer and call it, as they called the device directly before. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The serial port (controllers and memory cards, interrupt line 7). */
typedef struct PsxSerialPortDevice {
    /* Power-on state. */
    void (*reset)(void);
    /* Registers 0x1F801040-0x1F80105F, by the register's own address. */
    uint32_t (*read)(uint32_t address);
    void (*write)(uint32_t address, uint32_t value);
    /* The port's part of the device catch-up; never handed more than cycles_to_irq. */
    void (*advance)(uint32_t cycles);
    /* Cycles until the next port event; 0xFFFFFFFF when none or the line is masked. */
    uint32_t (*cycles_to_irq)(uint32_t irq_mask);
    /* Walks the pacing by `cycles` (0: before every I_STAT read, so a due acknowledge shows). */
    void (*tick)(int cycles);
    /* A byte exchanged since the last call is progress made at `now` (restart: progress made
       now whatever the count); called wherever a vertical blank may be raised. */
    void (*frame_progress)(uint64_t now, int restart);
    /* Nonzero while a card transfer that still makes progress must not be cut by a frame. */
    int (*holds_frame)(uint64_t now);
    /* Told after every I_MASK write. */
    void (*on_imask)(uint32_t old_mask, uint32_t new_mask);
    /* Nonzero while a stuck card operation must keep the guest from masking line 7. */
    int (*hold_imask_line)(void);
    /* A pending card check, run every 256 interrupt checks. */
    void (*pump)(void);
    /* Control register bits that act on the write alone: a byte store to the other half of the
       register must not repeat them. */
    uint32_t ctrl_write_strobes;
} PsxSerialPortDevice;

/* The beam's timing in video-clock cycles, from the video standard, the horizontal resolution and
   the display ranges. Each line opens with its horizontal blank and each frame (from the vertical
   blank interrupt on) with its vertical blank. */
typedef struct PsxBeamTiming {
    uint32_t lines_per_frame;       /* 263 NTSC, 314 PAL */
    uint32_t video_cycles_per_line; /* 3413 NTSC, 3406 PAL */
    uint32_t dot_divider;           /* video cycles per dot: 10, 8, 5, 4 (256 .. 640), 7 (368) */
    uint32_t hblank_cycles;         /* of each line, outside the horizontal display range */
    uint32_t vblank_lines;          /* of each frame, outside the vertical display range */
} PsxBeamTiming;

/* The GPU: GP0 and GP1 (0x1F801810 and 0x1F801814), DMA channel 2, the beam the timers count and
   the vertical blank. */
typedef struct PsxGpuDevice {
    /* Power-on state. */
    void (*reset)(void);
    /* GPUREAD and GPUSTAT. */
    uint32_t (*read_gpuread)(void);
    uint32_t (*read_gpustat)(void);
    void (*write_gp0)(uint32_t word);
    void (*write_gp1)(uint32_t word);
    /* Guest address of the next GP0 word, 0xFFFFFFFF when unknown. */
    void (*set_gp0_source)(uint32_t address);
    /* A linked-list transfer on channel 2: opened (and looked over from its first node) before the
       first node, each node announced before its words, closed after the last. */
    void (*list_begin)(void);
    void (*list_prepass)(uint32_t list_address);
    void (*list_node)(uint32_t node_address, uint32_t word_count);
    void (*list_end)(void);
    /* The beam as the display registers set it now. */
    void (*beam_timing)(PsxBeamTiming* out);
    /* CPU cycles from one vertical blank to the next, by the video standard set now. */
    uint32_t (*frame_cycles)(void);
    /* The frame countdown: its part of the device catch-up (raising each vertical blank it
       reaches, the interrupt once and the GPU's share), the cycles until the frame runs out (0
       when a vertical blank is due), the vertical blanks due and not yet raised (held by a
       handler or a card transfer) raised, and the cycles since the last one, read and set. */
    void (*frame_advance)(uint32_t cycles);
    uint32_t (*cycles_to_vblank)(void);
    void (*frame_service)(void);
    uint32_t (*cycles_since_vblank)(void);
    void (*set_cycles_since_vblank)(uint32_t cycles);
    /* Drops the host frames the blanks made ready (a reset or a loaded state). */
    void (*clear_deferred_present)(void);
    /* Runs the host frame of each frame ready: the interrupt check point's call. */
    void (*flush_present)(void);
} PsxGpuDevice;

/* What the DMA transfer history records of the drive: the sector being read and how far. */
typedef struct PsxCdDriveView {
    uint32_t lba; /* of the last sector read */
    uint32_t sector_size;
    uint32_t read_pos;
    uint8_t mode;
    uint8_t available; /* 1 while a sector waits in the buffer */
} PsxCdDriveView;

/* The CD-ROM controller (0x1F801800-0x1F801803, DMA channel 3, interrupt line 2). */
typedef struct PsxCdromDevice {
    /* Power-on state of the controller; the mounted disc stays. */
    void (*reset)(void);
    uint32_t (*read)(uint32_t address);
    void (*write)(uint32_t address, uint32_t value);
    /* The controller's part of the device catch-up; never handed more than cycles_to_irq. */
    void (*advance)(uint32_t cycles);
    /* Cycles until the next controller event; 0xFFFFFFFF when none or the line is masked. */
    uint32_t (*cycles_to_irq)(uint32_t irq_mask);
    /* Channel 3: nonzero while data is requested and a sector is in the FIFO; once nonzero it
       stays so until an access to the drive or a sector's arrival changes that (the channel
       then runs to its end as one block); one word of the sector, or its padding past it. */
    int (*dma_ready)(void);
    uint32_t (*dma_read)(void);
    /* Up to max_words words of the sector at once, as that many dma_read calls; how many. */
    uint32_t (*dma_read_block)(uint32_t* out, uint32_t max_words);
    /* Words in the current sector: what a transfer with a block size of 0 moves. */
    uint32_t (*dma_sector_word_count)(void);
    /* LBA of the last Setloc command; negative when none. */
    int32_t (*setloc_lba)(void);
    void (*drive_view)(PsxCdDriveView* out);
    /* Nonzero while the game waits on the disc (the vertical-blank query's event horizon). */
    int (*load_in_progress)(void);
    /* The game's own code has started (the game's speed divisor takes effect). */
    void (*game_started)(void);
} PsxCdromDevice;

/* The SPU (0x1F801C00-0x1F801FFF, 16-bit registers, DMA channel 4). */
typedef struct PsxSpuDevice {
    void (*reset)(void);
    uint32_t (*read)(uint32_t address);
    void (*write)(uint32_t address, uint32_t value);
    /* One word to or from sound RAM at the transfer address. */
    void (*dma_write)(uint32_t word);
    uint32_t (*dma_read)(void);
    /* The audio trace's record of a transfer: kind, words, start address. */
    void (*trace_event)(uint32_t kind, int words, uint32_t address);
} PsxSpuDevice;

/* The MDEC (0x1F801820 data, 0x1F801824 status and control, DMA channels 0 in and 1 out). */
typedef struct PsxMdecDevice {
    void (*reset)(void);
    uint32_t (*read)(uint32_t address);
    void (*write)(uint32_t address, uint32_t value);
    int (*dma_write_ready)(void);
    void (*dma_write_word)(uint32_t word);
    /* Bulk input; returns the words taken, 0 when it takes none. */
    uint32_t (*dma_write_words)(const uint32_t* words, uint32_t count);
    int (*dma_read_ready)(void);
    uint32_t (*dma_read_word)(void);
    /* The decoder's own transfer log: each channel's transfer as it starts and ends. */
    void (*dma_in_start)(uint32_t address);
    void (*dma_in_end)(uint32_t address, uint32_t words);
    void (*dma_out_start)(uint32_t address);
    void (*dma_out_end)(uint32_t address, uint32_t words);
} PsxMdecDevice;

typedef struct PsxBusDevices {
    PsxSerialPortDevice sio;
    PsxGpuDevice gpu;
    PsxCdromDevice cdrom;
    PsxSpuDevice spu;
    PsxMdecDevice mdec;
} PsxBusDevices;

/* Read by the I/O map, the clock and the interrupt controller at each use. */
extern PsxBusDevices g_bus_devices;

/* Installs the serial port's row (NULL: the absent device). */
void psx_bus_sio_install(const PsxSerialPortDevice* device);
/* Installs the GPU's row (NULL: the absent device, whose beam is the NTSC one of power-on). */
void psx_bus_gpu_install(const PsxGpuDevice* device);
/* Install the CD-ROM's, the SPU's and the MDEC's rows (NULL: the absent device). */
void psx_bus_cdrom_install(const PsxCdromDevice* device);
void psx_bus_spu_install(const PsxSpuDevice* device);
void psx_bus_mdec_install(const PsxMdecDevice* device);

#ifdef __cplusplus
}
#endif
