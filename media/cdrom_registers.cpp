// The controller's four byte registers, its interrupt presentation, start-up and the reinsert
// hotkey.
#include "core/cpu/cycle_clock.h"
#include "core/event_queue.h"
#include "core/interrupts.h"
#include "core/util/log.h"
#include "core/event_record.h"
#include "core/session_values.h"
#include "media/cdrom_diagnostics.h"
#include "media/media_bus_devices.h"
#include "media/cdrom_internal.h"
#include "media/spu_cd_audio.h"

#include <cstring>

namespace cdrom {

State g_cd;

uint64_t now() {
    return psx_cycle_count;
}

int bcd_to_int(uint8_t v) {
    return v - (v >> 4) * 6; // digits are not checked, as the drive does not
}

uint8_t int_to_bcd(int v) {
    return uint8_t((v / 10) << 4 | (v % 10));
}

void lba_to_bcd_msf(int32_t lba, uint8_t out[3]) {
    int32_t a = lba + 150;
    if (a < 0) a = 0;
    out[0] = int_to_bcd(a / 4500);
    out[1] = int_to_bcd((a / 75) % 60);
    out[2] = int_to_bcd(a % 75);
}

void response_clear() {
    g_cd.response_read = g_cd.response_count = 0;
}

void response_push(uint8_t b) {
    if (g_cd.response_count < 16) g_cd.response_fifo[g_cd.response_count++] = b;
}

void set_irq(int type) {
    g_cd.irq_generation++;
    g_cd.irq_flag = uint8_t(type);
    g_cd.intc_request_latched = 0;
    g_cd.irq_present_due = now() + kPresentDelay;
    psx_event_reschedule(PSX_EVENT_CDROM);
    event_ring_record_aux(EVENT_RING_DEQ, 19, uint32_t(type));
    trace_cdrom(CDROM_TRACE_SET_IRQ, 0, type, 0);
    if (!(g_cd.irq_enable & type & 7)) trace_cdrom(CDROM_TRACE_IRQ_MASKED, 0, g_cd.irq_flag, 0);
}

// The bytes become the response and the interrupt of their type is set.
void respond_with(int type, std::initializer_list<uint8_t> bytes) {
    response_clear();
    for (uint8_t b : bytes)
        response_push(b);
    g_cd.irq_generation++;
    set_irq(type);
}

void present_cdrom_irq() {
    if (g_cd.irq_present_due != 0 && now() < g_cd.irq_present_due) return;
    if (!(g_cd.irq_flag & g_cd.irq_enable & 7) || g_cd.intc_request_latched) return;
    psx_irq_raise(PSX_IRQ_CDROM, g_cd.irq_flag);
    g_cd.intc_request_latched = 1;
    g_cd.intc_latched_generation = g_cd.irq_generation;
    event_ring_record(EVENT_RING_ISTAT_RAISE, 2);
    trace_cdrom(CDROM_TRACE_FIRE_IRQ, 0, g_cd.irq_flag, 0);
    if (g_cd.irq_flag == 1) timing_int1_raised();
}

void issue_queued_if_clear() {
    if (!g_cd.queued.valid || g_cd.irq_flag != 0) return;
    std::memcpy(g_cd.param_fifo, g_cd.queued.params, sizeof g_cd.param_fifo);
    g_cd.param_count = g_cd.queued.len;
    const uint8_t cmd = g_cd.queued.cmd;
    g_cd.queued = QueuedCommand{};
    exec_command(cmd);
}

uint8_t fifo_padding_byte(const SectorSlot& s) {
    return s.data[s.size == kUserBytes ? kUserBytes - 8 : kSectorBytes - 4];
}

bool current_slot_has_unread() {
    const SectorSlot& s = g_cd.ring[g_cd.ring_read];
    return s.size > 0 && s.pos < s.size;
}

namespace {

uint8_t read_status() {
    uint8_t v = g_cd.index_reg & 3;
    if (g_cd.param_count == 0) v |= 0x08;
    if (g_cd.param_count < 16) v |= 0x10;
    if (g_cd.response_read < g_cd.response_count) v |= 0x20;
    if ((g_cd.request_reg & 0x80) && current_slot_has_unread()) v |= 0x40;
    if (g_cd.queued.valid) v |= 0x80;
    return v;
}

uint8_t read_data_byte() {
    SectorSlot& s = g_cd.ring[g_cd.ring_read];
    if (s.pos < s.size) {
        if (g_cd.request_reg & 0x80) return s.data[s.pos++];
        return 0;
    }
    if (g_cd.ring_read != g_cd.ring_write) g_cd.ring_starved++; // a newer sector waits
    return s.size > 0 ? fifo_padding_byte(s) : 0;
}

void acknowledge(uint8_t value) {
    const uint8_t before = g_cd.irq_flag & 0x1F;
    g_cd.irq_flag &= uint8_t(~value | 0xE0);
    if (before != 0 && (g_cd.irq_flag & 0x1F) == 0) g_cd.intc_request_latched = 0;
    if (value & 0x40) g_cd.param_count = 0;
    if (g_cd.pending_dataready && g_cd.pending_present_due == 0) {
        g_cd.pending_present_due = now() + kDataReadyAfterAck;
        psx_event_reschedule(PSX_EVENT_CDROM);
    }
    process_pending();
    issue_queued_if_clear();
}

void write_command(uint8_t cmd) {
    if (g_cd.irq_flag == 0) {
        exec_command(cmd);
        return;
    }
    // One command waits for the acknowledgement; a later one replaces it.
    g_cd.queued.cmd = cmd;
    std::memcpy(g_cd.queued.params, g_cd.param_fifo, sizeof g_cd.param_fifo);
    g_cd.queued.len = g_cd.param_count;
    g_cd.queued.valid = 1;
    trace_cdrom(CDROM_TRACE_QUEUED, 0, cmd, 0);
    record_command_history(CDROM_TRACE_QUEUED, cmd, g_cd.queued.params, uint32_t(g_cd.queued.len));
    cd_bisect_cmd_log("QUEUE", cmd, g_cd.queued.params, uint32_t(g_cd.queued.len));
    g_cd.param_count = 0;
}

void write_request(uint8_t value) {
    g_cd.request_reg = value;
    if (!(value & 0x80)) g_cd.ring[g_cd.ring_read].pos = 0;
}

uint8_t mounted_stat() {
    return g_cd.iso ? kStatMotor : kStatShellOpen;
}

} // namespace

} // namespace cdrom

using namespace cdrom;

namespace {

uint32_t read_register(uint32_t address) {
    switch (address) {
    case 0x1F801800:
        return read_status();
    case 0x1F801801:
        if (g_cd.response_read < g_cd.response_count)
            return g_cd.response_fifo[g_cd.response_read++];
        return 0;
    case 0x1F801802:
        return read_data_byte();
    case 0x1F801803:
        return (g_cd.index_reg & 1) ? uint32_t(g_cd.irq_flag | 0xE0) : g_cd.irq_enable;
    default:
        return 0;
    }
}

} // namespace

extern "C" uint32_t cdrom_read(uint32_t address) {
    // A read pops the response or the data FIFO.
    const PsxEventRescheduleOnExit moved{PSX_EVENT_BIT(PSX_EVENT_CDROM)};
    const uint32_t v = read_register(address);
    trace_cdrom(CDROM_TRACE_READ, int(address), int(v), 1);
    return v;
}

extern "C" void cdrom_write(uint32_t address, uint32_t value) {
    // The data request lets a waiting CD-ROM channel move.
    const PsxEventRescheduleOnExit moved{PSX_EVENT_BIT(PSX_EVENT_CDROM) |
                                         PSX_EVENT_BIT(PSX_EVENT_DMA)};
    trace_cdrom(CDROM_TRACE_WRITE, int(address), int(value & 0xFF), 1);
    const uint8_t v = uint8_t(value);
    const uint8_t index = g_cd.index_reg & 3;
    switch (address) {
    case 0x1F801800:
        g_cd.index_reg = v & 3;
        return;
    case 0x1F801801:
        if (index == 0)
            write_command(v);
        else if (index == 3)
            g_cd.cd_pending_vol[3] = v;
        return;
    case 0x1F801802:
        if (index == 0) {
            if (g_cd.param_count < 16) g_cd.param_fifo[g_cd.param_count++] = v;
        } else if (index == 1) {
            g_cd.irq_enable = v & 0x1F;
        } else {
            g_cd.cd_pending_vol[index == 2 ? 0 : 2] = v;
        }
        return;
    case 0x1F801803:
        if (index == 0)
            write_request(v);
        else if (index == 1)
            acknowledge(v);
        else if (index == 2)
            g_cd.cd_pending_vol[1] = v;
        else if (v & 0x20)
            std::memcpy(g_cd.cd_decode_vol, g_cd.cd_pending_vol, 4);
        return;
    default:
        return;
    }
}

extern "C" int cdrom_has_disc(void) {
    return g_cd.iso != nullptr;
}

extern "C" void cdrom_set_id_bytes(const uint8_t bytes[4]) {
    if (bytes) std::memcpy(g_cd.id_bytes, bytes, 4);
}

extern "C" void cdrom_init(const char* image_path) {
    // A disc put in or taken out resets the drive: whatever it had scheduled is gone.
    const PsxEventRescheduleOnExit moved{PSX_EVENT_BIT(PSX_EVENT_CDROM) |
                                         PSX_EVENT_BIT(PSX_EVENT_DMA)};
    cdrom_bus_device_install();
    IsoReaderHandle* iso = g_cd.iso;
    uint8_t id[4], pending_vol[4], decode_vol[4];
    std::memcpy(id, g_cd.id_bytes, 4);
    std::memcpy(pending_vol, g_cd.cd_pending_vol, 4);
    std::memcpy(decode_vol, g_cd.cd_decode_vol, 4);
    g_cd = State{};
    forget_dma_word_trace_switch();
    std::memcpy(g_cd.id_bytes, id, 4);
    std::memcpy(g_cd.cd_pending_vol, pending_vol, 4);
    std::memcpy(g_cd.cd_decode_vol, decode_vol, 4);
    g_cd.irq_enable = 0x1F;
    g_cd.setloc_lba = -1;
    g_cd.last_sector_lba = -1;
    g_cd.pending_dataready_slot = 0;
    g_cd.xa_stream_file = g_cd.xa_stream_channel = g_cd.xa_stream_coding = 0xFF;
    g_disc_speed_divisor = 1;
    clear_warm_routes();
    spu_cd_audio_reset();
    if (image_path) {
        if (iso) iso_close(iso);
        iso = iso_open(image_path);
        if (!iso)
            psx_log_prefixed(1, "cdrom: ", "cannot open the disc image %s; the drive is empty\n",
                             image_path);
    }
    g_cd.iso = iso;
    g_cd.stat_reg = mounted_stat();
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
    trace_cdrom(CDROM_TRACE_INIT, 0, iso ? 1 : 0, 0);
}

extern "C" void debug_force_cd_reinsert(void) {
    stop_read_stream();
    stop_cd_audio();
    reset_xa_decoder();
    spu_cd_audio_reset();
    g_cd.stat_reg = kStatShellOpen;
    response_clear();
    if (g_cd.iso) g_cd.stat_reg = kStatMotor;
    g_cd.irq_generation++;
    set_irq(3);
    present_cdrom_irq();
}

extern "C" int32_t cdrom_get_setloc_lba(void) {
    return g_cd.setloc_lba;
}

extern "C" int32_t cdrom_get_delivered_lba(void) {
    return g_cd.last_sector_lba;
}

extern "C" void cdrom_debug_snapshot(CdromDebugSnapshot* out) {
    if (!out) return;
    static uint64_t s_seq = 0;
    std::memset(out, 0, sizeof *out);
    const State& c = g_cd;
    const uint64_t t = now();
    auto until = [t](uint64_t due) { return due > t ? int32_t(due - t) : 0; };
    out->seq = ++s_seq;
    out->index = c.index_reg;
    out->stat = c.stat_reg;
    out->request = c.request_reg;
    out->irq_enable = c.irq_enable;
    out->irq_flag = c.irq_flag;
    out->mode = c.mode_reg;
    out->seek_msf[0] = c.seek_min;
    out->seek_msf[1] = c.seek_sec;
    out->seek_msf[2] = c.seek_sect;
    out->pending_cmd = c.pending.cmd;
    out->queued_cmd = c.queued.cmd;
    out->queued = uint8_t(c.queued.valid);
    out->queued_len = uint8_t(c.queued.len);
    out->has_disc = c.iso != nullptr;
    out->param_count = c.param_count;
    out->response_read = c.response_read;
    out->response_count = c.response_count;
    const SectorSlot& s = c.ring[c.ring_read];
    out->sector_read_pos = s.pos;
    out->sector_available = s.size > s.pos ? s.size - s.pos : 0;
    out->sector_size = s.size;
    out->reading = c.reading;
    out->read_msf[0] = c.read_min;
    out->read_msf[1] = c.read_sec;
    out->read_msf[2] = c.read_sect;
    out->read_cmd = c.read_cmd;
    out->filter_file = c.filter_file;
    out->filter_channel = c.filter_channel;
    out->muted = c.cd_muted;
    out->read_delay = c.read_delay;
    out->present_delay = c.irq_present_due ? until(c.irq_present_due) : 0;
    out->pending_active = c.pending.active;
    out->pending_delay = c.pending.active ? until(c.pending.due) : 0;
    out->pending_phase = c.pending.phase;
    out->divisor = g_disc_speed_divisor;
    out->i_stat = i_stat;
    out->last_sector_lba = c.last_sector_lba;
    out->last_sector_size = c.last_sector_size;
    out->last_sector_frame = c.last_sector_frame;
    out->last_sector_mode = c.last_sector_mode;
    out->last_sector_have_raw = c.last_sector_have_raw;
    // The read hold is not a controller figure: its waits are the acceleration counters below.
    out->read_hold_cycles = 0;
    out->read_hold_events = 0;
    out->int1_pended = c.int1_pended;
    out->int1_lost = c.int1_lost;
    out->ring_starved = c.ring_starved;
    out->ring_dropped = c.ring_dropped;
    out->accel_consumer_waits = c.accel_consumer_waits;
    out->accel_consumer_wait_cycles = c.accel_consumer_wait_cycles;
    out->int1_pending_now = c.pending_dataready;
}
