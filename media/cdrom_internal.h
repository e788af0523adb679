#pragma once
// State and helpers shared by the controller's files (registers and commands, read engine, CD
// audio, XA decoder, speed policy). Everything runs on the emulation thread.
#include "media/cdrom.h"
#include "media/disc/iso_flat.h"

#include <cstdint>
#include <initializer_list>

namespace cdrom {

constexpr uint32_t kCyclesPerVblank = 564480;
// How long after its last sector a read burst still counts as a load.
constexpr uint64_t kLoadTailCycles = 30 * uint64_t(kCyclesPerVblank);
constexpr int32_t kPresentDelay = 5000;
constexpr int32_t kDataReadyAfterAck = 500;
constexpr int32_t kMinDelay = 500;
constexpr int32_t kSectorSingle = 451584;
constexpr int32_t kSectorDouble = 225792;
constexpr int32_t kFirstSectorSingle = 903168;
constexpr int32_t kFirstSectorDouble = 451584;
constexpr uint8_t kRealTimeModes = 0x68; // XA filter, whole sectors, XA-ADPCM
constexpr int kRingSlots = 8;
constexpr int kSectorBytes = 2340;
constexpr int kRawBytes = 2352;
constexpr int kUserBytes = 2048;

enum Stat : uint8_t {
    kStatError = 0x01,
    kStatMotor = 0x02,
    kStatSeekError = 0x04,
    kStatIdError = 0x08,
    kStatShellOpen = 0x10,
    kStatRead = 0x20,
    kStatSeek = 0x40,
    kStatPlay = 0x80,
};

enum Mode : uint8_t {
    kModeAutoPause = 0x02,
    kModeReport = 0x04,
    kModeXaFilter = 0x08,
    kModeWholeSector = 0x20,
    kModeXaAdpcm = 0x40,
    kModeDoubleSpeed = 0x80,
};

struct SectorSlot {
    uint8_t data[kSectorBytes];
    int32_t size;
    int32_t pos;
};

struct PendingResponse {
    uint8_t cmd;
    int32_t active;
    int32_t phase;
    uint64_t due;
};

struct QueuedCommand {
    uint8_t cmd;
    uint8_t params[16];
    int32_t len;
    int32_t valid;
};

struct State {
    // Registers and FIFOs.
    uint8_t index_reg, request_reg, irq_enable, irq_flag, stat_reg, mode_reg;
    uint8_t param_fifo[16];
    int32_t param_count;
    uint8_t response_fifo[16];
    int32_t response_read, response_count;
    uint8_t filter_file, filter_channel, cd_muted;
    uint8_t cd_pending_vol[4] = {0x80, 0, 0, 0x80}; // unity: each side to itself
    uint8_t cd_decode_vol[4] = {0x80, 0, 0, 0x80};
    // Interrupt presentation.
    uint64_t irq_present_due;
    int32_t intc_request_latched, irq_generation, intc_latched_generation;
    // Second response and queued command.
    PendingResponse pending;
    QueuedCommand queued;
    // Seek target.
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t setloc_lba;
    uint8_t setloc_pending;
    int32_t setloc_seek_far;
    // Disc.
    IsoReaderHandle* iso;
    uint8_t id_bytes[4];
    int32_t read_error_logged;
    int32_t read_error_pending; // an INT5 for an unreadable sector is owed
    // Read stream.
    int32_t reading;
    uint8_t read_cmd;
    int32_t read_min, read_sec, read_sect;
    int32_t read_delay;
    uint64_t timing_next_due;
    // Sector buffers.
    SectorSlot ring[kRingSlots];
    uint32_t ring_write, ring_read;
    uint64_t ring_starved, ring_dropped;
    // Waiting data-ready interrupt.
    uint8_t pending_dataready, pending_dataready_stat;
    int32_t pending_dataready_slot;
    uint64_t pending_present_due;
    // Last sector.
    uint8_t last_sector_buffer[kSectorBytes];
    int32_t last_sector_lba, last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw, last_sector_raw_mode;
    uint8_t last_sector_xa[4]; // file, channel, submode, coding
    // CD audio.
    int32_t cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end_pending;
    uint64_t cdda_sectors_played;
    // XA decoder.
    int32_t xa_hist_l[2], xa_hist_r[2];
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    int32_t xa_stream_active;
    // Acceleration hold.
    int32_t accel_block_accum;
    uint64_t accel_consumer_waits, accel_consumer_wait_cycles;
    // Counters.
    uint64_t int1_pended, int1_lost, dataready_fires, stream_starts, read_errors;
    // Newest read burst: the guest cycle of its last data sector (with have_burst).
    uint64_t burst_last_cycle;
    int32_t have_burst;
};

extern State g_cd;

struct WarmRoute {
    int32_t arm_lba;
    int32_t lbas[64];
    int32_t count;
    int32_t rate;
};

struct WarmRouteState {
    WarmRoute routes[16];
    int32_t count;
    uint8_t configured;
    int32_t enabled;
    uint8_t armed;
    int32_t armed_lba;
    uint8_t active;
    int32_t active_index;
    int32_t next;
    int32_t last_lba;
    uint64_t matches, mismatches, sectors, consumer_waits, consumer_wait_cycles;
};

extern WarmRouteState g_warm;
extern int32_t g_savestate_cd_boost_vblanks;

uint64_t now();
int bcd_to_int(uint8_t v);
uint8_t int_to_bcd(int v);
// The BCD minutes, seconds and frames of an absolute position (LBA + 150, clamped at 0).
void lba_to_bcd_msf(int32_t lba, uint8_t out[3]);

// Registers and commands.
void set_irq(int type);
void present_cdrom_irq();
void process_pending();
void exec_command(uint32_t command);
void issue_queued_if_clear();
void respond_with(int type, std::initializer_list<uint8_t> bytes);
void response_push(uint8_t b);
void response_clear();
int32_t scaled_delay(int32_t base);

// Read engine.
void start_read_stream(uint8_t command);
void stop_read_stream();
int32_t read_position_lba();
bool current_slot_has_unread();
// What the data FIFO gives once a sector has been read to its end: the console repeats the byte
// 8 before the end of a 2,048-byte sector (4 before the end of a 2,340-byte one).
uint8_t fifo_padding_byte(const SectorSlot& s);
// The DMA word trace switch is read again at the next word.
void forget_dma_word_trace_switch();

// CD audio.
void stop_cd_audio();
void start_cd_audio(int track, int32_t lba);
void advance_cd_audio(uint32_t cycles);
void deliver_cdda_data_end();
void apply_volume(int16_t* frames, int count);

// XA decoder: decodes a raw sector's audio, pushes it to the SPU; false when not decodable.
void reset_xa_decoder();
bool xa_supported(uint8_t coding);
void xa_play_sector(const uint8_t* raw, int32_t lba);

// Diagnostics (media/cdrom_diagnostics.cpp): second responses and read starts by kind, with
// their delays; sector, timing and burst records.
enum ProbeKind { kProbeReadStart, kProbePause, kProbeSeek, kProbeMotor, kProbeStop, kProbeKinds };
void probe_note(ProbeKind kind, int64_t cycles);
void diag_sector(int32_t lba, int32_t size, bool delivered, bool xa_played, const uint8_t* bytes);
uint64_t timing_open(uint64_t due, int32_t lba);
void timing_mark(uint64_t seq, uint8_t flags);
void timing_irq_armed(uint64_t seq);
void timing_pended(uint64_t seq);
void timing_pending_delivered();
void timing_int1_raised();
void timing_stream_started();
// The read-start line of a desync hunt, while PSX_RB_CD_BISECT is on (read once).
void bisect_read_start(int32_t first_delay);
void burst_note_sector(int32_t warm_rate);

// Speed policy.
void warm_route_on_setloc(int32_t target);
bool warm_route_active_rate(int32_t* rate);
bool warm_route_hold();
void clear_warm_routes();
int32_t stream_period(int32_t base);

} // namespace cdrom
