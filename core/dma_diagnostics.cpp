// The DMA controller's diagnostic records: written on the emulation thread, read by the debug
// server on the same thread, never consulted by emulation.
#include "core/dma_diagnostics.h"

#include <stddef.h>
#include <string.h>

#include "core/dma_internal.h"
#include "core/cpu/generated_contract.h"
#include "core/interrupts.h"
#include "core/session_values.h"
#include "core/bus_devices.h"
#include "platform/lazy_array.h"

static_assert(sizeof(DmaTraceEntry) == 80, "trace entries are 80 bytes");
static_assert(sizeof(CdDmaHistoryEntry) == 224, "history entries are 224 bytes");
static_assert(offsetof(CdDmaHistoryEntry, mode) == 84, "history layout");
static_assert(offsetof(CdDmaHistoryEntry, first_words) == 92, "history layout");
static_assert(offsetof(CdDmaHistoryEntry, last_words) == 156, "history layout");

namespace {

struct CdDmaLogEntry {
    int32_t lba;
    uint32_t dest;
    uint32_t size;
};

DmaTraceEntry dma_trace[PSX_DMA_TRACE_SIZE];
uint64_t dma_trace_seq;

CdDmaHistoryEntry cdrom_dma_history[PSX_CDROM_DMA_HISTORY_SIZE];
uint64_t cdrom_dma_history_seq;
CdDmaHistoryEntry cdrom_dma_active_entry;
uint8_t cdrom_dma_history_active;

CdDmaLogEntry cd_dma_log[PSX_CD_DMA_LOG_SIZE];
uint32_t cd_dma_log_head;
uint32_t cd_dma_log_total;

uint32_t frame_now() {
    return uint32_t(psx_frame_count());
}

DmaTraceEntry& next_trace_entry(uint32_t kind) {
    DmaTraceEntry& e = dma_trace[dma_trace_seq & (PSX_DMA_TRACE_SIZE - 1)];
    e = DmaTraceEntry{};
    e.seq = dma_trace_seq++;
    e.frame = frame_now();
    e.kind = kind;
    e.dpcr = dma_detail::g_dma.dpcr;
    e.func = psx_dispatcher()->current_func_addr;
    e.pc = g_debug_last_store_pc;
    return e;
}

void fill_channel(DmaTraceEntry& e, int ch) {
    const dma_detail::DmaChannelRegs& r = dma_detail::g_dma.channels[ch];
    e.ch = ch;
    e.madr = r.madr;
    e.bcr = r.bcr;
    e.chcr = r.chcr;
}

PsxCdDriveView drive_view() {
    PsxCdDriveView v{};
    g_bus_devices.cdrom.drive_view(&v);
    return v;
}

} // namespace

namespace dma_detail {

void trace_start(int ch, uint32_t words) {
    DmaTraceEntry& e = next_trace_entry(PSX_DMA_TRACE_START);
    fill_channel(e, ch);
    e.words = words;
    e.dicr_before = e.dicr_after = effective_dicr(g_dma.dicr);
    e.i_stat_before = e.i_stat_after = i_stat;
}

void trace_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t i_stat_before) {
    DmaTraceEntry& e = next_trace_entry(PSX_DMA_TRACE_DICR_WRITE);
    e.ch = -1;
    e.reg_addr = PSX_DMA_DICR;
    e.value = value;
    e.mask = mask;
    e.dicr_before = dicr_before;
    e.dicr_after = effective_dicr(g_dma.dicr);
    e.i_stat_before = i_stat_before;
    e.i_stat_after = i_stat;
}

void trace_complete(int ch, uint32_t dicr_before, uint32_t i_stat_before) {
    DmaTraceEntry& e = next_trace_entry(PSX_DMA_TRACE_COMPLETE);
    fill_channel(e, ch);
    e.dicr_before = dicr_before;
    e.dicr_after = effective_dicr(g_dma.dicr);
    e.i_stat_before = i_stat_before;
    e.i_stat_after = i_stat;
}

void history_open(void) {
    const PsxCdDriveView drive = drive_view();
    const DmaChannelRegs& r = g_dma.channels[3];
    CdDmaHistoryEntry& e = cdrom_dma_active_entry;
    e = CdDmaHistoryEntry{};
    e.seq = cdrom_dma_history_seq++;
    e.frame_start = frame_now();
    e.start_addr = e.final_addr = g_dma.cdrom_async.start_addr;
    e.requested_words = g_dma.cdrom_async.requested_words;
    e.bcr = r.bcr;
    e.chcr = r.chcr;
    e.dpcr = g_dma.dpcr;
    e.dicr_start = effective_dicr(g_dma.dicr);
    e.i_stat_start = i_stat;
    e.func = psx_dispatcher()->current_func_addr;
    e.pc = g_debug_last_store_pc;
    e.lba = drive.lba;
    e.sector_size = drive.sector_size;
    e.sector_read_pos_start = drive.read_pos;
    e.mode = drive.mode;
    e.sector_available_start = drive.available;
    cdrom_dma_history_active = 1;
}

// The open transfer's first and last 16 words and its count, a block at a time.
void history_note_words(const uint32_t* words, uint32_t count) {
    if (!cdrom_dma_history_active) return;
    CdDmaHistoryEntry& e = cdrom_dma_active_entry;
    for (uint32_t i = 0; i < count && e.first_count < 16; ++i)
        e.first_words[e.first_count++] = words[i];
    const uint32_t tail = count < 16 ? count : 16;
    const uint32_t keep = e.last_count + tail > 16 ? 16 - tail : e.last_count;
    memmove(e.last_words, e.last_words + (e.last_count - keep), keep * sizeof e.last_words[0]);
    memcpy(e.last_words + keep, words + (count - tail), tail * sizeof e.last_words[0]);
    e.last_count = uint8_t(keep + tail);
    e.moved_words += count;
}

void history_close(bool completed, uint32_t final_addr) {
    const PsxCdDriveView drive = drive_view();
    CdDmaHistoryEntry& e = cdrom_dma_active_entry;
    e.frame_end = frame_now();
    e.final_addr = final_addr;
    e.dicr_end = effective_dicr(g_dma.dicr);
    e.i_stat_end = i_stat;
    e.sector_read_pos_end = drive.read_pos;
    e.sector_available_end = drive.available;
    e.completed = completed ? 1 : 0;
    cdrom_dma_history[e.seq & (PSX_CDROM_DMA_HISTORY_SIZE - 1)] = e;
    cdrom_dma_history_active = 0;
}

bool history_is_open(void) {
    return cdrom_dma_history_active != 0;
}

void cd_dma_log_transfer(uint32_t start_addr, uint32_t length) {
    const int32_t lba = g_bus_devices.cdrom.setloc_lba();
    if (lba < 0) return;
    cd_dma_log[cd_dma_log_head] = CdDmaLogEntry{lba, start_addr, length};
    cd_dma_log_head = (cd_dma_log_head + 1) % PSX_CD_DMA_LOG_SIZE;
    cd_dma_log_total++;
}

} // namespace dma_detail

extern "C" uint64_t dma_debug_get_trace(const DmaTraceEntry** out) {
    if (out) *out = dma_trace;
    return dma_trace_seq;
}

extern "C" void dma_debug_clear_trace(void) {
    platform::zero_pages(dma_trace, sizeof dma_trace);
    dma_trace_seq = 0;
}

extern "C" uint64_t dma_debug_get_cdrom_history(const CdDmaHistoryEntry** out) {
    if (out) *out = cdrom_dma_history;
    return cdrom_dma_history_seq;
}

extern "C" void dma_debug_clear_cdrom_history(void) {
    platform::zero_pages(cdrom_dma_history, sizeof cdrom_dma_history);
    cdrom_dma_active_entry = CdDmaHistoryEntry{};
    cdrom_dma_history_seq = 0;
    cdrom_dma_history_active = 0;
}

extern "C" uint32_t cd_dma_log_get_total(void) {
    return cd_dma_log_total;
}

extern "C" void cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* dest, uint32_t* size) {
    const uint32_t total = cd_dma_log_total;
    // Only a ring that has wrapped has overwritten anything; below that there is no lower bound.
    const bool overwritten = total > PSX_CD_DMA_LOG_SIZE && index < total - PSX_CD_DMA_LOG_SIZE;
    if (index >= total || overwritten) {
        if (lba) *lba = -1;
        return;
    }
    const CdDmaLogEntry& e = cd_dma_log[index & (PSX_CD_DMA_LOG_SIZE - 1)];
    if (lba) *lba = e.lba;
    if (dest) *dest = e.dest;
    if (size) *size = e.size;
}

extern "C" void dma_debug_get_state(DmaDebugState* out) {
    using namespace dma_detail;
    if (!out) return;
    out->dpcr = g_dma.dpcr;
    out->dicr = effective_dicr(g_dma.dicr);
    for (int ch = 0; ch < PSX_DMA_CHANNELS; ch++) {
        DmaDebugChannel& c = out->ch[ch];
        const DmaChannelRegs& r = g_dma.channels[ch];
        const DmaDelayedComplete& d = g_dma.delayed_complete[ch];
        c.madr = r.madr;
        c.bcr = r.bcr;
        c.chcr = r.chcr;
        const DmaAsyncState* async = ch == 0   ? &g_dma.mdec_async[0]
                                     : ch == 1 ? &g_dma.mdec_async[1]
                                     : ch == 3 ? &g_dma.cdrom_async
                                               : nullptr;
        if (async && async->active) {
            c.active = 1;
            c.remaining_words = async->remaining_words;
            c.cycles_accum = async->cycles_accum;
        } else {
            c.active = d.pending;
            c.remaining_words = d.words;
            c.cycles_accum = d.countdown;
        }
    }
}
