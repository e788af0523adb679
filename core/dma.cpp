// DMA registers, channel start, completion and cancel, and the savestate section.
#include "core/dma.h"

#include <stdio.h>
#include <initializer_list>
#include <string.h>

#include "core/dma_diagnostics.h"
#include "core/dma_internal.h"
#include "core/cpu/generated_contract.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/trap_crash.h"
#include "core/bus_devices.h"
#include "core/event_record.h"
#include "platform/state_walk.h"
#include "core/dma_snapshot.h"
#include "core/event_queue.h"

extern "C" {
int32_t g_dma_exec_depth = 0;
}

namespace {
DmaCurrent s_cur = {-1, 0, 0, 0};
} // namespace

extern "C" DmaCurrent* psx_dma_current(void) {
    return &s_cur;
}

namespace dma_detail {

DmaController g_dma;

namespace {

constexpr uint16_t kEventDmaKick = 5;
constexpr uint16_t kEventDmaDone = 6;
constexpr uint16_t kEventEnq = 9;
constexpr uint16_t kEventDeq = 10;

void raise_dma_irq() {
    psx_irq_raise(PSX_IRQ_DMA, (g_dma.dicr >> 24) & 0x7F);
}

// Only the product of a sync-mode-1 transfer can pass the limit; the guest asked for more than
// RAM can hold, so the run stops with the registers that asked for it.
void validate_transfer_length(int ch, uint32_t words) {
    if (words <= PSX_DMA_MAX_WORDS) return;
    const DmaChannelRegs& r = g_dma.channels[ch];
    char reason[160];
    snprintf(reason, sizeof reason,
             "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)", ch,
             words, r.madr, r.bcr, r.chcr);
    trap_crash(reason);
}

void try_execute(int ch) {
    DmaChannelRegs& r = g_dma.channels[ch];
    if (!(r.chcr & kChcrBusy) || !channel_enabled(ch)) return;
    r.chcr &= ~kChcrTrigger;
    const uint32_t words = general_word_count(ch);
    trace_start(ch, words);
    event_ring_record_aux(kEventDmaKick, uint8_t(ch), r.chcr);
    event_ring_record_aux(kEventEnq, uint8_t(ch + 1), words);
    if (!(ch == 2 && sync_mode(r.chcr) == 2)) validate_transfer_length(ch, words);

    g_dma.ch_initiator_pc[ch] = s_cur.initiator_pc = g_debug_last_store_pc;
    g_dma_exec_depth++;
    s_cur.ch = ch;
    s_cur.madr = r.madr;
    s_cur.bcr = r.bcr;
    switch (ch) {
    case 0:
    case 1:
        run_mdec_start(ch, words);
        break;
    case 2:
        run_gpu();
        break;
    case 3:
        run_cdrom_start(words);
        break;
    case 4:
        run_spu(words);
        break;
    case 5:
        run_expansion(words);
        break;
    default:
        run_ot_clear();
        break;
    }
    g_dma_exec_depth--;
    s_cur.ch = -1;
}

void write_dicr(uint32_t value, uint32_t mask) {
    const uint32_t before = effective_dicr(g_dma.dicr);
    const uint32_t i_stat_before = i_stat;
    const uint32_t writable = mask & 0xFF803Fu; // bits 6-14 always read 0
    uint32_t dicr = (g_dma.dicr & ~writable) | (value & writable);
    dicr &= ~(value & mask & kDicrFlags); // flags are acknowledged by writing 1
    g_dma.dicr = dicr;
    const bool forced = value & mask & kDicrForce;
    if (!(before >> 31) && (forced || ((dicr & kDicrMaster) && (dicr & kDicrFlags))))
        raise_dma_irq();
    trace_dicr_write(value, mask, before, i_stat_before);
}

void write_chcr(int ch, uint32_t value, uint32_t mask) {
    DmaChannelRegs& r = g_dma.channels[ch];
    r.chcr = (r.chcr & ~mask) | (value & mask);
    if (!(mask & kChcrBusy)) return;
    if (!(value & kChcrBusy)) cancel_async_transfer(ch);
    // A start on a channel DPCR disables stays busy; enabling the channel later does not run it.
    if (r.chcr & kChcrBusy) try_execute(ch);
}

void walk_async(auto& w, DmaAsyncState& s) {
    w.le(s.active);
    w.le(s.started);
    w.le(s.requested_words);
    w.le(s.remaining_words);
    w.le(s.cycles_accum);
    w.le(s.start_addr);
}

// The snapshot of `c`, field by field; the initiator addresses are diagnostics and stay out.
void walk(auto& w, DmaController& c) {
    for (DmaChannelRegs& r : c.channels) {
        w.le(r.madr);
        w.le(r.bcr);
        w.le(r.chcr);
    }
    w.le(c.dpcr);
    w.le(c.dicr);
    walk_async(w, c.mdec_async[0]);
    walk_async(w, c.mdec_async[1]);
    walk_async(w, c.cdrom_async);
    for (DmaDelayedComplete& d : c.delayed_complete) {
        w.le(d.pending);
        w.le(d.words);
        w.le(d.countdown);
    }
}

// Only what the controller itself can reach: flags 0 or 1, words left within the words asked
// for, transfers starting at a word inside RAM, and no DICR bit that a write cannot set.
bool image_is_consistent(const DmaController& c) {
    constexpr uint32_t kDicrStored = 0x7FFF807Fu; // bit 31 is computed on read
    if (c.dicr & ~kDicrStored) return false;
    for (const DmaAsyncState* s : {&c.mdec_async[0], &c.mdec_async[1], &c.cdrom_async}) {
        if (s->active > 1 || s->started > 1) return false;
        if (s->remaining_words > s->requested_words) return false;
        if (s->start_addr >= kRamEnd || (s->start_addr & 3)) return false;
    }
    for (const DmaDelayedComplete& d : c.delayed_complete)
        if (d.pending > 1) return false;
    return true;
}

} // namespace

uint32_t general_word_count(int ch) {
    const DmaChannelRegs& r = g_dma.channels[ch];
    const uint32_t bs = r.bcr & 0xFFFF;
    uint32_t words = bs ? bs : 0x10000;
    if (ch == 3 && bs == 0) words = g_bus_devices.cdrom.dma_sector_word_count();
    if (sync_mode(r.chcr) == 1) {
        const uint32_t ba = r.bcr >> 16;
        words *= ba ? ba : 1;
    }
    return words;
}

void note_words_left(int ch, uint32_t words_left) {
    DmaChannelRegs& r = g_dma.channels[ch];
    if (sync_mode(r.chcr) != 1) return;
    const uint32_t bs = (r.bcr & 0xFFFF) ? (r.bcr & 0xFFFF) : 0x10000;
    const uint32_t blocks = (uint64_t(words_left) + bs - 1) / bs;
    r.bcr = (r.bcr & 0xFFFF) | ((blocks & 0xFFFF) << 16);
}

void complete_transfer(int ch) {
    DmaChannelRegs& r = g_dma.channels[ch];
    const uint32_t before = effective_dicr(g_dma.dicr);
    const uint32_t i_stat_before = i_stat;
    r.chcr &= ~(kChcrBusy | kChcrTrigger);
    note_words_left(ch, 0);
    // The channel's own enable sets its flag; the master enable only decides whether flags make
    // the interrupt (bit 31), which is raised as bit 31 rises.
    if (g_dma.dicr & (1u << (16 + ch))) {
        g_dma.dicr |= 1u << (24 + ch);
        if (!(before >> 31) && (effective_dicr(g_dma.dicr) >> 31)) raise_dma_irq();
    }
    trace_complete(ch, before, i_stat_before);
    event_ring_record_aux(kEventDmaDone, uint8_t(ch), r.chcr);
    event_ring_record_aux(kEventDeq, uint8_t(ch + 1), r.chcr);
}

void cancel_async_transfer(int ch) {
    if (ch == 0 || ch == 1) g_dma.mdec_async[ch] = DmaAsyncState{};
    if (ch == 3) {
        if (history_is_open()) history_close(false, ram_addr(g_dma.channels[3].madr));
        g_dma.cdrom_async = DmaAsyncState{};
    }
    g_dma.delayed_complete[ch] = DmaDelayedComplete{};
}

} // namespace dma_detail

using namespace dma_detail;

extern "C" void dma_init(void) {
    memset(g_dma.channels, 0, sizeof g_dma.channels);
    g_dma.mdec_async[0] = g_dma.mdec_async[1] = DmaAsyncState{};
    g_dma.cdrom_async = DmaAsyncState{};
    for (DmaDelayedComplete& d : g_dma.delayed_complete)
        d = DmaDelayedComplete{};
    g_dma.dpcr = 0x07654321;
    g_dma.dicr = 0;
    dma_debug_clear_trace();
    dma_debug_clear_cdrom_history();
}

extern "C" uint32_t dma_read(uint32_t address) {
    if (address == PSX_DMA_DICR) return effective_dicr(g_dma.dicr);
    if (address == PSX_DMA_DPCR) return g_dma.dpcr;
    const uint32_t off = address - PSX_DMA_BASE;
    if (address >= PSX_DMA_BASE && off < 0x10u * PSX_DMA_CHANNELS && (off & 3) == 0) {
        const DmaChannelRegs& r = g_dma.channels[off >> 4];
        switch (off & 0xC) {
        case 0:
            return r.madr;
        case 4:
            return r.bcr;
        case 8:
            return r.chcr;
        default:
            return 0;
        }
    }
    psx_io_dispatch_stats()->openbus_reads++;
    return 0;
}

extern "C" void dma_write(uint32_t address, uint32_t value) {
    dma_write_masked(address, value, 0xFFFFFFFFu);
}

extern "C" void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask) {
    // A channel started or stopped moves its completion, and the CD-ROM channel drains the
    // drive's sector buffer.
    const PsxEventRescheduleOnExit moved{PSX_EVENT_BIT(PSX_EVENT_DMA) |
                                         PSX_EVENT_BIT(PSX_EVENT_CDROM)};
    if (address == PSX_DMA_DPCR) {
        g_dma.dpcr = (g_dma.dpcr & ~mask) | (value & mask);
        return;
    }
    if (address == PSX_DMA_DICR) {
        write_dicr(value, mask);
        return;
    }
    const uint32_t off = address - PSX_DMA_BASE;
    if (address >= PSX_DMA_BASE && off < 0x10u * PSX_DMA_CHANNELS && (off & 3) == 0) {
        const int ch = int(off >> 4);
        DmaChannelRegs& r = g_dma.channels[ch];
        switch (off & 0xC) {
        case 0:
            r.madr = ((r.madr & ~mask) | (value & mask)) & kMadrMask;
            return;
        case 4:
            r.bcr = (r.bcr & ~mask) | (value & mask);
            return;
        case 8:
            write_chcr(ch, value, mask);
            return;
        default:
            return; // the fourth word of a channel is not a register
        }
    }
    psx_io_dispatch_stats()->openbus_writes++;
}

extern "C" uint32_t dma_get_dicr(void) {
    return effective_dicr(g_dma.dicr);
}
extern "C" uint32_t dma_get_dpcr(void) {
    return g_dma.dpcr;
}

extern "C" int dma_cdrom_transfer_active(void) {
    const uint32_t chcr = g_dma.channels[3].chcr;
    return g_dma.cdrom_async.active && (chcr & kChcrBusy) && channel_enabled(3) &&
           !(chcr & kChcrToDevice);
}

extern "C" uint32_t dma_snapshot_bytes(void) {
    return PSX_DMA_SNAPSHOT_BYTES;
}

extern "C" uint32_t dma_snapshot_version(void) {
    return PSX_DMA_SNAPSHOT_VERSION;
}

extern "C" void dma_snapshot_write(uint8_t* out) {
    if (!out) return;
    state_walk_save([](auto& w) { walk(w, g_dma); }, out, PSX_DMA_SNAPSHOT_BYTES,
                    PSX_DMA_SNAPSHOT_VERSION);
}

extern "C" int dma_snapshot_read(const uint8_t* in, uint32_t length) {
    return dma_snapshot_read_version(in, length, PSX_DMA_SNAPSHOT_VERSION);
}

extern "C" int dma_snapshot_read_version(const uint8_t* in, uint32_t length, uint32_t version) {
    const PsxEventRescheduleOnExit moved{PSX_EVENT_BIT(PSX_EVENT_DMA)};
    if (!in || length != PSX_DMA_SNAPSHOT_BYTES || version > PSX_DMA_SNAPSHOT_VERSION) return 0;
    // Read into a copy first: a refused image leaves the controller as it was.
    DmaController image = g_dma;
    if (!state_walk_load([&](auto& w) { walk(w, image); }, in, length, version)) return 0;
    if (!image_is_consistent(image)) return 0;
    g_dma = image;
    return 1;
}
