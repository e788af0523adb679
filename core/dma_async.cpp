// Progress of the transfers that outlive their start: the MDEC channels (1 word per cycle in,
// 1 per 14 cycles out, while the decoder is ready), the CD-ROM channel (1 word per cycle while
// the drive has data) and the completion countdowns of the GPU and SPU channels.
#include "core/code_coherence.h"
#include "core/dma_internal.h"
#include "core/event_queue.h"
#include "core/memory.h"
#include "core/layer_hooks.h"
#include "core/bus_devices.h"

namespace dma_detail {

namespace {

constexpr uint32_t kNever = 0xFFFFFFFFu;
constexpr uint32_t kMdecOutCyclesPerWord = 14;
// Loads into the top of RAM (stack and kernel scratch) are never code worth capturing.
constexpr uint32_t kCaptureCeiling = 0x1C0000;

uint32_t add_saturating(uint32_t a, uint32_t b) {
    return a > kNever - b ? kNever : a + b;
}

uint32_t capture_length(uint32_t start, uint32_t words) {
    const uint64_t bytes = uint64_t(words) * 4;
    const uint32_t room = kRamEnd - start;
    return bytes < room ? uint32_t(bytes) : room;
}

void finish_async_mdec_transfer(int ch, uint32_t address) {
    const uint32_t requested = g_dma.mdec_async[ch].requested_words;
    if (ch == 0)
        g_bus_devices.mdec.dma_in_end(address, requested);
    else
        g_bus_devices.mdec.dma_out_end(address, requested);
    g_dma.mdec_async[ch] = DmaAsyncState{};
    g_dma.delayed_complete[ch] = DmaDelayedComplete{};
    complete_transfer(ch);
}

// Channel 0 stepping forwards hands the decoder runs of RAM in place.
uint32_t move_mdec_in_bulk(DmaAsyncState& s, uint32_t& a, uint32_t budget) {
    uint32_t moved = 0;
    while (s.remaining_words && budget && g_bus_devices.mdec.dma_write_ready()) {
        uint32_t take = s.remaining_words < budget ? s.remaining_words : budget;
        const uint32_t to_end = (kRamEnd - a) / 4;
        if (take > to_end) take = to_end;
        uint32_t got =
            g_bus_devices.mdec.dma_write_words(reinterpret_cast<const uint32_t*>(ram + a), take);
        if (got == 0) break;
        if (got > take) got = take;
        moved += got;
        s.remaining_words -= got;
        budget -= got;
        a = ram_addr(a + 4 * got);
    }
    return moved;
}

void advance_mdec_channel(int ch, uint32_t cycles) {
    DmaAsyncState& s = g_dma.mdec_async[ch];
    DmaChannelRegs& r = g_dma.channels[ch];
    if (!s.active || !(r.chcr & kChcrBusy) || !channel_enabled(ch)) return;
    const bool to_device = r.chcr & kChcrToDevice;
    if ((ch == 0) != to_device) {
        finish_async_mdec_transfer(ch, ram_addr(r.madr)); // wrong direction: nothing moves
        return;
    }
    // Cycles are not credited while the decoder waits.
    if (!(ch == 0 ? g_bus_devices.mdec.dma_write_ready() : g_bus_devices.mdec.dma_read_ready()))
        return;
    const uint32_t per_word = ch == 0 ? 1 : kMdecOutCyclesPerWord;
    s.cycles_accum = add_saturating(s.cycles_accum, cycles);
    uint32_t budget = s.cycles_accum / per_word;
    if (budget == 0) return;

    const uint32_t step = step_of(r.chcr);
    uint32_t a = ram_addr(r.madr);
    uint32_t moved = 0;
    if (ch == 0 && step == 4) {
        moved = move_mdec_in_bulk(s, a, budget);
    } else if (ch == 0) {
        while (s.remaining_words && budget && g_bus_devices.mdec.dma_write_ready()) {
            g_bus_devices.mdec.dma_write_word(psx_read_word(a));
            a = ram_addr(a + step);
            s.remaining_words--;
            budget--;
            moved++;
        }
    } else {
        g_dma_exec_depth++;
        psx_dma_current()->ch = 1;
        psx_dma_current()->bcr = r.bcr;
        psx_dma_current()->initiator_pc = g_dma.ch_initiator_pc[1];
        while (s.remaining_words && budget && g_bus_devices.mdec.dma_read_ready()) {
            psx_dma_current()->madr = a;
            psx_write_word(a, g_bus_devices.mdec.dma_read_word());
            a = ram_addr(a + step);
            s.remaining_words--;
            budget--;
            moved++;
        }
        g_dma_exec_depth--;
    }
    s.cycles_accum -= moved * per_word;
    r.madr = a;
    note_words_left(ch, s.remaining_words);
    if (s.remaining_words == 0) finish_async_mdec_transfer(ch, a);
}

bool cdrom_may_move() {
    const uint32_t chcr = g_dma.channels[3].chcr;
    return g_dma.cdrom_async.active && (chcr & kChcrBusy) && !(chcr & kChcrToDevice) &&
           channel_enabled(3) && g_bus_devices.cdrom.dma_ready();
}

// A raw sector's words (2352 bytes).
constexpr uint32_t kCdromBlockWords = 588;

void advance_cdrom(uint32_t cycles) {
    DmaAsyncState& s = g_dma.cdrom_async;
    DmaChannelRegs& r = g_dma.channels[3];
    s.cycles_accum = add_saturating(s.cycles_accum, cycles);
    uint32_t a = ram_addr(r.madr);
    psx_dma_current()->ch = 3;
    psx_dma_current()->bcr = r.bcr;
    psx_dma_current()->initiator_pc = g_dma.ch_initiator_pc[3];
    if (s.remaining_words == s.requested_words && a < kCaptureCeiling)
        g_layer_hooks.overlay.before_dma(a, capture_length(a, s.requested_words));

    const uint32_t step = step_of(r.chcr);
    uint32_t moved = 0;
    // The controller hands the words a block at a time (a whole sector when the credit allows), so
    // its per-transfer work is not paid per word.
    uint32_t block[kCdromBlockWords];
    while (moved < s.cycles_accum && s.remaining_words && g_bus_devices.cdrom.dma_ready()) {
        uint32_t want = s.cycles_accum - moved;
        if (want > s.remaining_words) want = s.remaining_words;
        if (want > kCdromBlockWords) want = kCdromBlockWords;
        const uint32_t got = g_bus_devices.cdrom.dma_read_block(block, want);
        if (got == 0) break;
        history_note_words(block, got);
        if (step == 4 && a + 4 * got <= kRamEnd) {
            // The block lands as the CPU's stores would, its rules asked once per page.
            psx_dma_write_ram_words(a, block, got);
            // Sector data may be code: a later dispatch into these pages must not trust old
            // natives.
            dirty_ram_mark_executable_range(a, 4 * got);
            a = ram_addr(a + 4 * got);
        } else {
            for (uint32_t i = 0; i < got; ++i) {
                psx_dma_current()->madr = a;
                psx_write_word(a, block[i]);
                dirty_ram_mark_executable_range(a, 4);
                a = ram_addr(a + step);
            }
        }
        s.remaining_words -= got;
        moved += got;
    }
    if (moved == 0) return;
    // A drained sector buffer lets the drive present what it held back for it.
    psx_event_reschedule(PSX_EVENT_CDROM);
    s.cycles_accum -= moved;
    r.madr = a;
    note_words_left(3, s.remaining_words);
    if (s.remaining_words) return;

    history_close(true, a);
    if (s.requested_words && step == 4 && s.start_addr < kCaptureCeiling) {
        const uint32_t length = capture_length(s.start_addr, s.requested_words);
        cd_dma_log_transfer(s.start_addr, length);
        g_layer_hooks.overlay.on_dma(s.start_addr, length, ram + s.start_addr);
    }
    s = DmaAsyncState{};
    g_dma.delayed_complete[3] = DmaDelayedComplete{};
    complete_transfer(3);
}

// Words an asynchronous channel still has to move beyond the cycles already credited.
uint32_t async_left(const DmaAsyncState& s) {
    return s.cycles_accum < s.remaining_words ? s.remaining_words - s.cycles_accum : 0;
}

uint32_t cycles_to_irq(uint32_t irq_mask, bool deliverable_only) {
    if (!(irq_mask & (1u << 3))) return kNever;
    const uint32_t dicr = g_dma.dicr;
    auto counts = [&](int ch) {
        return !deliverable_only || ((dicr & kDicrMaster) && (dicr & (1u << (16 + ch))));
    };
    uint32_t best = kNever;
    auto consider = [&](uint32_t v) {
        if (v < best) best = v;
    };
    const DmaAsyncState* async[3] = {&g_dma.mdec_async[0], &g_dma.mdec_async[1],
                                     &g_dma.cdrom_async};
    const int async_ch[3] = {0, 1, 3};
    for (int i = 0; i < 3; i++)
        if (async[i]->active && async[i]->remaining_words && counts(async_ch[i]))
            consider(async_left(*async[i]));
    for (int ch = 0; ch < PSX_DMA_CHANNELS; ch++)
        if (g_dma.delayed_complete[ch].pending && counts(ch))
            consider(g_dma.delayed_complete[ch].countdown);
    return best;
}

} // namespace

} // namespace dma_detail

using namespace dma_detail;

extern "C" void dma_advance(uint32_t cycles) {
    if (cycles == 0) return;
    g_dma_exec_depth++;
    advance_mdec_channel(0, cycles);
    advance_mdec_channel(1, cycles);
    if (cdrom_may_move()) advance_cdrom(cycles);
    for (int ch = 0; ch < PSX_DMA_CHANNELS; ch++) {
        DmaDelayedComplete& d = g_dma.delayed_complete[ch];
        if (!d.pending) continue;
        if (d.countdown <= cycles) {
            d = DmaDelayedComplete{};
            complete_transfer(ch);
        } else {
            d.countdown -= cycles;
        }
    }
    psx_dma_current()->ch = -1;
    g_dma_exec_depth--;
}

// The MDEC-out value ignores its 14 cycles per word: it errs early, which only costs a step.
extern "C" uint32_t dma_cycles_to_irq(uint32_t irq_mask) {
    return cycles_to_irq(irq_mask, false);
}

extern "C" uint32_t dma_cycles_to_deliverable_irq(uint32_t irq_mask) {
    return cycles_to_irq(irq_mask, true);
}

extern "C" uint32_t dma_cycles_to_internal_event(void) {
    uint32_t best = kNever;
    auto consider = [&](uint32_t v) {
        if (v < best) best = v;
    };
    auto busy = [](int ch, const DmaAsyncState& s) {
        return s.active && s.remaining_words && (g_dma.channels[ch].chcr & kChcrBusy);
    };
    const DmaAsyncState& in = g_dma.mdec_async[0];
    if (busy(0, in) && channel_enabled(0)) {
        const bool wrong_direction = !(g_dma.channels[0].chcr & kChcrToDevice);
        if (wrong_direction || g_bus_devices.mdec.dma_write_ready()) consider(1);
    }
    const DmaAsyncState& out = g_dma.mdec_async[1];
    if (busy(1, out) && channel_enabled(1)) {
        if (g_dma.channels[1].chcr & kChcrToDevice)
            consider(1);
        else if (g_bus_devices.mdec.dma_read_ready())
            consider(out.cycles_accum >= kMdecOutCyclesPerWord
                         ? 1
                         : kMdecOutCyclesPerWord - out.cycles_accum);
    }
    if (busy(3, g_dma.cdrom_async) && channel_enabled(3)) {
        // Once the drive has its sector the transfer runs to its end without waiting (words past
        // the sector are its padding), so nothing is seen before the last word: the channel moves
        // as one block, not a catch-up step per word. An access to the drive or the channel
        // catches up first, and a step cut short by another device's event leaves this cycle
        // standing.
        const uint32_t left = async_left(g_dma.cdrom_async);
        if (g_dma.channels[3].chcr & kChcrToDevice)
            consider(1);
        else if (g_bus_devices.cdrom.dma_ready())
            consider(left ? left : 1);
    }
    for (const DmaDelayedComplete& d : g_dma.delayed_complete)
        if (d.pending) consider(d.countdown);
    return best;
}
