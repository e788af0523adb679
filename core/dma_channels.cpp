// What each channel does when it starts. GPU, SPU, expansion and ordering-table transfers run to
// the end inside the register write that starts them; their duration is modelled by the
// completion countdown alone. The MDEC and CD-ROM channels only set up their transfer here.
#include "core/bus_devices.h"
#include "core/dma_internal.h"
#include "config/game_workarounds.h"
#include "config/env_switch.h"
#include "core/util/log.h"
#include "core/memory.h"
#include "core/event_record.h"

namespace dma_detail {

namespace {

constexpr uint16_t kEventDmaSched = 8;
constexpr uint32_t kListEnd = 0xFFFFFF;
constexpr uint32_t kListEndBit = 0x800000;  // any next pointer with it ends the list
constexpr uint32_t kMaxListNodes = 0x40002; // a list that never ends stops after 262,145 nodes
constexpr uint32_t kSpuCyclesPerWord = 48;

int32_t s_qj_flap_last = -1;

void arm_countdown(int ch, uint32_t words, uint64_t cycles) {
    g_dma.delayed_complete[ch] = {1, words, cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(cycles)};
    event_ring_record_aux(kEventDmaSched, uint8_t(ch), g_dma.channels[ch].chcr);
}

bool flap_last_enabled() {
    if (s_qj_flap_last < 0) {
        s_qj_flap_last = psx_game_workaround_on(PSX_WORKAROUND_SIBLING_FLAP_SKIP, 0) ? 1 : 0;
        if (s_qj_flap_last) psx_log_info("PSX_QJ_SIB_FLAP_LAST enabled\n");
    }
    return s_qj_flap_last == 1;
}

int32_t low11_signed(uint32_t w) {
    const int32_t v = int32_t(w & 0x7FF);
    return (v & 0x400) ? v - 0x800 : v;
}

// A per-game fix: past the 1600th empty node, a textured quad whose right edge lies beyond
// x = 279 is the sibling flap the game should not draw.
bool skip_flap_node(uint32_t header, uint32_t payload, int32_t empty) {
    if (!flap_last_enabled() || header < 0x06000000u || empty < 1600 || empty > 2099) return false;
    if ((psx_read_word(payload) >> 24) != 0x36) return false;
    int32_t widest = INT32_MIN;
    static constexpr uint32_t kCornerWords[] = {1, 3, 5};
    for (uint32_t k : kCornerWords) {
        const int32_t x =
            low11_signed(psx_read_word(psx_mod_gpu_dma_resolve_address(payload + 4 * k)));
        if (x > widest) widest = x;
    }
    return widest > 279;
}

// Walks the list from MADR; returns the words sent (headers included).
uint32_t send_linked_list(DmaChannelRegs& r) {
    g_bus_devices.gpu.list_begin();
    uint32_t addr = psx_mod_gpu_dma_resolve_address(r.madr);
    g_bus_devices.gpu.list_prepass(addr);
    int32_t empty = -1;
    uint32_t sent = 0;
    uint32_t nodes = 1;
    for (;;) {
        const uint32_t header = psx_read_word(addr);
        const uint32_t count = header >> 24;
        uint32_t payload = psx_mod_gpu_dma_resolve_address(addr + 4);
        if (count == 0) empty++;
        if (!skip_flap_node(header, payload, empty)) {
            g_bus_devices.gpu.list_node(addr, count);
            for (uint32_t i = 0; i < count; i++) {
                const uint32_t value = psx_read_word(payload);
                g_bus_devices.gpu.set_gp0_source(payload);
                g_bus_devices.gpu.write_gp0(value);
                payload = psx_mod_gpu_dma_resolve_address(payload + 4);
            }
            sent += count + 1;
        }
        const uint32_t next = header & kListEnd;
        if (next & kListEndBit) {
            r.madr = next;
            break;
        }
        addr = psx_mod_gpu_dma_resolve_address(next);
        if (++nodes == kMaxListNodes) {
            r.madr = addr;
            break;
        }
    }
    g_bus_devices.gpu.list_end();
    return sent;
}

uint32_t block_product(uint32_t bcr) {
    return (bcr & 0xFFFF) * (bcr >> 16);
}

} // namespace

void run_mdec_start(int ch, uint32_t words) {
    DmaAsyncState& s = g_dma.mdec_async[ch];
    if (s.active) return; // the running transfer continues
    s = DmaAsyncState{};
    s.active = 1;
    s.requested_words = s.remaining_words = words;
    const uint32_t madr = ram_addr(g_dma.channels[ch].madr);
    if (ch == 0)
        g_bus_devices.mdec.dma_in_start(madr);
    else
        g_bus_devices.mdec.dma_out_start(madr);
    s.started = 1;
}

void run_gpu(void) {
    DmaChannelRegs& r = g_dma.channels[2];
    const uint32_t step = step_of(r.chcr);
    const uint32_t mode = sync_mode(r.chcr);
    uint32_t a = ram_addr(r.madr);
    uint32_t n = 0;
    if (!(r.chcr & kChcrToDevice)) {
        if (mode == 1) {
            n = block_product(r.bcr);
            for (uint32_t i = 0; i < n; i++) {
                psx_write_word(a, g_bus_devices.gpu.read_gpuread());
                a = ram_addr(a + step);
            }
            r.madr = a;
        }
    } else if (mode == 2) {
        n = send_linked_list(r);
    } else {
        if (mode == 1) {
            n = block_product(r.bcr);
        } else {
            n = r.bcr & 0xFFFF;
            if (n == 0) n = 0x10000;
        }
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t value = psx_read_word(a);
            g_bus_devices.gpu.set_gp0_source(a);
            g_bus_devices.gpu.write_gp0(value);
            a = ram_addr(a + step);
        }
        r.madr = a;
    }
    note_words_left(2, 0);
    if (n > 0)
        arm_countdown(2, n, n);
    else
        complete_transfer(2);
}

void run_cdrom_start(uint32_t words) {
    DmaChannelRegs& r = g_dma.channels[3];
    if (r.chcr & kChcrToDevice) {
        // The drive cannot take data: the request is dropped without a flag.
        r.chcr &= ~(kChcrBusy | kChcrTrigger);
        return;
    }
    DmaAsyncState& s = g_dma.cdrom_async;
    if (s.active) return;
    s = DmaAsyncState{};
    s.active = 1;
    s.requested_words = s.remaining_words = words;
    s.start_addr = ram_addr(r.madr);
    history_open();
    if (words == 0) {
        history_close(true, s.start_addr);
        s = DmaAsyncState{};
        g_dma.delayed_complete[3] = DmaDelayedComplete{};
        complete_transfer(3);
    }
}

void run_spu(uint32_t words) {
    DmaChannelRegs& r = g_dma.channels[4];
    const uint32_t step = step_of(r.chcr);
    const uint32_t start = ram_addr(r.madr);
    const bool to_spu = r.chcr & kChcrToDevice;
    uint32_t a = start;
    for (uint32_t i = 0; i < words; i++) {
        if (to_spu)
            g_bus_devices.spu.dma_write(psx_read_word(a));
        else
            psx_write_word(a, g_bus_devices.spu.dma_read());
        a = ram_addr(a + step);
    }
    g_bus_devices.spu.trace_event(to_spu ? 8 : 11, int(words), start);
    r.madr = a;
    note_words_left(4, 0);
    arm_countdown(4, words, uint64_t(words) * kSpuCyclesPerWord);
}

void run_expansion(uint32_t words) {
    DmaChannelRegs& r = g_dma.channels[5];
    const uint32_t step = step_of(r.chcr);
    uint32_t a = ram_addr(r.madr);
    for (uint32_t i = 0; i < words; i++) {
        if (r.chcr & kChcrToDevice)
            (void)psx_read_word(a);
        else
            psx_write_word(a, 0);
        a = ram_addr(a + step);
    }
    r.madr = a;
    complete_transfer(5);
}

// Builds the empty ordering table backwards from MADR: every entry links to the one below it and
// the lowest holds the end marker. MADR, the step and the sync mode are left as they are.
void run_ot_clear(void) {
    const DmaChannelRegs& r = g_dma.channels[6];
    uint32_t n = r.bcr & 0xFFFF;
    if (n == 0) n = 0x10000;
    uint32_t a = r.madr;
    for (uint32_t i = 1; i < n; i++) {
        a &= kRamAddrMask;
        psx_write_word(a, (a - 4) & 0xFFFFFC);
        a -= 4;
    }
    a &= kRamAddrMask;
    psx_write_word(a, kListEnd);
    complete_transfer(6);
}

} // namespace dma_detail
