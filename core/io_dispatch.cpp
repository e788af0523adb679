// Routing of the I/O range by address. Every access first brings the devices up to the present,
// so a register read reflects the current cycle. Widths a device does not handle are converted
// here: the DMA and MDEC registers are word registers read and merged by halfword or byte, the
// root counters and the SIO's halfword registers take byte writes as read-modify-write.
#include "core/io_dispatch.h"

#include "core/bus_devices.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/clock_access.h"
#include "core/dma.h"
#include "core/event_queue.h"
#include "core/cpu/generated_contract.h"
#include "core/interrupts.h"
#include "core/layer_hooks.h"
#include "core/timers.h"
#include "trace/trace_hooks.h"

#include <stdio.h>

namespace {

IoDispatchState s_io;
IoDispatchStats s_io_stats;

enum class Region {
    MemCtrl,
    Sio,
    RamSize,
    IStat,
    IMask,
    Dma,
    Timers,
    Cdrom,
    GpuData,
    GpuStatus,
    Mdec,
    Spu,
    Expansion2,
    None,
};

constexpr uint32_t kMemCtrlBase = 0x1F801000;
constexpr uint32_t kDmaWordMask = 0x1F8010FC;
constexpr uint32_t kTimersWordMask = 0x1F80113C;
constexpr uint32_t kMdecWordMask = 0x1F801824;
constexpr uint32_t kGpuData = 0x1F801810;
// The BIOS routine that feeds GP0 by CPU stores: register 4 then points one word past the source.
constexpr uint32_t kBiosGp0StorePc = 0xBFC38B1C;

Region region_of(uint32_t a) {
    if (a >= 0x1F801000 && a <= 0x1F80103F) return Region::MemCtrl;
    if (a >= 0x1F801040 && a <= 0x1F80105F) return Region::Sio;
    if (a >= 0x1F801060 && a <= 0x1F801063) return Region::RamSize;
    if (a >= 0x1F801070 && a <= 0x1F801073) return Region::IStat;
    if (a >= 0x1F801074 && a <= 0x1F801077) return Region::IMask;
    if (a >= 0x1F801080 && a <= 0x1F8010FF) return Region::Dma;
    if (a >= 0x1F801100 && a <= 0x1F80112F) return Region::Timers;
    if (a >= 0x1F801800 && a <= 0x1F801803) return Region::Cdrom;
    if (a == kGpuData) return Region::GpuData;
    if (a == 0x1F801814) return Region::GpuStatus;
    if (a >= 0x1F801820 && a <= 0x1F801827) return Region::Mdec;
    if (a >= 0x1F801C00 && a <= 0x1F801FFF) return Region::Spu;
    if (a >= 0x1F802000 && a <= 0x1F802FFF) return Region::Expansion2;
    return Region::None;
}

// After the access: the devices it reached have rescheduled their own entries.
void end_access(uint32_t address) {
    psx_devices_mmio_done_scheduled();
#ifdef CORVANE_EVENT_CHECKS
    if (!psx_in_device_service) {
        const int stale = psx_events_first_stale(psx_cycle_count);
        if (__builtin_expect(stale >= 0, 0)) {
            char after[40];
            snprintf(after, sizeof after, "an access to 0x%08X", address);
            psx_events_report_stale(uint32_t(stale), psx_cycle_count, after);
        }
    }
#else
    (void)address;
#endif
}

uint32_t half_shift(uint32_t a) {
    return (a & 2) * 8;
}
uint32_t byte_shift(uint32_t a) {
    return (a & 3) * 8;
}
// Halfword registers whose row lists only the halfword addresses of a 4-byte register.
bool is_halfword_slot(uint32_t a, uint32_t base) {
    return a - base <= 2;
}

// The word with the selected lane replaced by the low bits of value.
uint32_t merge_lane(uint32_t word, uint32_t value, uint32_t lane_mask, uint32_t shift) {
    return (word & ~(lane_mask << shift)) | ((value & lane_mask) << shift);
}

// The SIO port's data and status are word registers, the rest halfwords; from 0x1F801050 on
// lies the second serial port, which this port does not have.
constexpr uint32_t kSioData = 0x1F801040, kSioStat = 0x1F801044, kSioCtrl = 0x1F80104A,
                   kSioSecondPort = 0x1F801050;
uint32_t sio_register_of(uint32_t a) {
    return a < 0x1F801048 ? a & ~3u : a & ~1u;
}

void write_sio_narrow(uint32_t a, uint32_t v, bool half) {
    if (a >= kSioSecondPort) {
        g_bus_devices.sio.write(half ? a : a & ~3u, v);
        return;
    }
    const uint32_t reg = sio_register_of(a);
    const uint32_t sh = (a - reg) * 8;
    // Only the data word's first lane carries a byte to send; the status is read-only.
    if (reg == kSioStat || (reg == kSioData && sh != 0)) return;
    if (half || reg == kSioData) {
        g_bus_devices.sio.write(reg, v);
        return;
    }
    // A byte store to one half of a halfword register keeps the other half, but does not
    // repeat the control register's strobes (acknowledge, reset) that it last carried.
    uint32_t kept = g_bus_devices.sio.read(reg) & 0xFFFF;
    if (reg == kSioCtrl) kept &= ~g_bus_devices.sio.ctrl_write_strobes;
    g_bus_devices.sio.write(reg, merge_lane(kept, v, 0xFF, sh));
}

uint32_t& mem_ctrl_word(uint32_t a) {
    return s_io.mem_ctrl[((a - kMemCtrlBase) >> 2) & 15];
}

void begin_access() {
    psx_devices_mmio_sync();
    s_io.mmio_access_count++;
    s_io_stats.shadow_mmio_hits += s_io.shadow_mmio_watch;
}

uint32_t open_read() {
    s_io_stats.openbus_reads++;
    return 0;
}
void open_write() {
    s_io_stats.openbus_writes++;
}

uint32_t read_istat() {
    // Lets a pending SIO acknowledge interrupt come due before the guest looks.
    g_bus_devices.sio.tick(0);
    return i_stat;
}

// w carries ones outside the written lanes: only zeros acknowledge, and bits 11 and up stay.
void acknowledge_istat(uint32_t w) {
    const uint32_t old = i_stat;
    i_stat = old & (w | 0xFFFFF800u);
    if ((old & 1) && !(i_stat & 1)) s_io_stats.vblank_ack_count++;
    psx_irq_refresh_cause_ip2();
}

void write_gp0(uint32_t value) {
    uint32_t source = kGpuData;
    if (g_debug_last_store_pc == kBiosGp0StorePc)
        if (const CPUState* cpu = g_layer_hooks.debug.cpu())
            source = (cpu->gpr[4] + 0x1FFFFC) & 0x1FFFFC;
    g_bus_devices.gpu.set_gp0_source(source);
    g_bus_devices.gpu.write_gp0(value);
}

uint32_t read32(uint32_t a, Region region) {
    switch (region) {
    case Region::MemCtrl:
        return mem_ctrl_word(a);
    case Region::Sio:
        return g_bus_devices.sio.read(a);
    case Region::RamSize:
        return s_io.ram_size_reg;
    case Region::IStat:
        return read_istat();
    case Region::IMask:
        return i_mask;
    case Region::Dma:
        return dma_read(a);
    case Region::Timers:
        return timers_read(a);
    case Region::Cdrom:
        return g_bus_devices.cdrom.read(a);
    case Region::GpuData:
        return g_bus_devices.gpu.read_gpuread();
    case Region::GpuStatus:
        return g_bus_devices.gpu.read_gpustat();
    case Region::Mdec:
        return (a & 3) == 0 ? g_bus_devices.mdec.read(a) : open_read();
    case Region::Spu:
        return g_bus_devices.spu.read(a);
    case Region::Expansion2:
        return 0;
    case Region::None:
        break;
    }
    return open_read();
}

// 16- and 8-bit reads: the lane of the register's word selected by the address.
uint32_t read_narrow(uint32_t a, int width, Region region) {
    const bool half = width == 16;
    const uint32_t sh = half ? half_shift(a) : byte_shift(a);
    const uint32_t lane = half ? 0xFFFF : 0xFF;
    switch (region) {
    case Region::MemCtrl:
        return (mem_ctrl_word(a) >> sh) & lane;
    case Region::Sio: {
        if (!half && a >= kSioSecondPort) break;
        const uint32_t reg = sio_register_of(a);
        const uint32_t sh = (a - reg) * 8;
        // The port keeps one received byte: a later lane reads nothing and must not pop it.
        if (reg == kSioData && sh != 0) return 0;
        return (g_bus_devices.sio.read(reg) >> sh) & lane;
    }
    case Region::RamSize:
        return (s_io.ram_size_reg >> sh) & lane;
    case Region::IStat:
        if (half && !is_halfword_slot(a, 0x1F801070)) break;
        return (read_istat() >> sh) & lane;
    case Region::IMask:
        if (half && !is_halfword_slot(a, 0x1F801074)) break;
        return (i_mask >> sh) & lane;
    case Region::Dma:
        return (dma_read(a & kDmaWordMask) >> sh) & lane;
    case Region::Timers:
        if (!half) break;
        return timers_read(a) & lane;
    case Region::Cdrom:
        if (half) break;
        return g_bus_devices.cdrom.read(a) & lane;
    case Region::Mdec:
        return (g_bus_devices.mdec.read(a & kMdecWordMask) >> sh) & lane;
    case Region::Spu:
        if (!half) break;
        return g_bus_devices.spu.read(a) & lane;
    case Region::Expansion2:
        if (half) break;
        return 0; // byte reads of expansion region 2 are not open-bus traffic
    case Region::GpuData:
    case Region::GpuStatus:
    case Region::None:
        break;
    }
    return open_read();
}

void write32(uint32_t a, uint32_t v, Region region) {
    switch (region) {
    case Region::MemCtrl:
        mem_ctrl_word(a) = v;
        return;
    case Region::Sio:
        g_bus_devices.sio.write(a, v);
        return;
    case Region::RamSize:
        s_io.ram_size_reg = v;
        return;
    case Region::IStat:
        acknowledge_istat(v);
        return;
    case Region::IMask:
        interrupt_write_mask_masked(v, 0xFFFFFFFFu, 32);
        return;
    case Region::Dma:
        dma_write(a, v);
        return;
    case Region::Timers:
        timers_write(a, v);
        return;
    case Region::Cdrom:
        g_bus_devices.cdrom.write(a, v);
        return;
    case Region::GpuData:
        write_gp0(v);
        return;
    case Region::GpuStatus:
        g_bus_devices.gpu.write_gp1(v);
        return;
    case Region::Mdec:
        if ((a & 3) != 0) break;
        g_bus_devices.mdec.write(a, v);
        return;
    case Region::Spu:
        // The SPU's bus is 16 bits wide: a word store is two halfword stores, low half first.
        g_bus_devices.spu.write(a, v & 0xFFFF);
        g_bus_devices.spu.write(a + 2, v >> 16);
        return;
    case Region::Expansion2:
        return;
    case Region::None:
        break;
    }
    open_write();
}

// 16- and 8-bit writes: word registers take the lane merged into their current value.
void write_narrow(uint32_t a, uint32_t v, int width, Region region) {
    const bool half = width == 16;
    const uint32_t sh = half ? half_shift(a) : byte_shift(a);
    const uint32_t lane = half ? 0xFFFF : 0xFF;
    switch (region) {
    case Region::MemCtrl: {
        uint32_t& w = mem_ctrl_word(a);
        w = merge_lane(w, v, lane, sh);
        return;
    }
    case Region::Sio:
        write_sio_narrow(a, v, half);
        return;
    case Region::RamSize:
        s_io.ram_size_reg = merge_lane(s_io.ram_size_reg, v, lane, sh);
        return;
    case Region::IStat:
        if (half && !is_halfword_slot(a, 0x1F801070)) break;
        acknowledge_istat(((v & lane) << sh) | ~(lane << sh));
        return;
    case Region::IMask:
        if (half && !is_halfword_slot(a, 0x1F801074)) break;
        interrupt_write_mask_masked((v & lane) << sh, lane << sh, uint32_t(width));
        return;
    case Region::Dma:
        dma_write_masked(a & kDmaWordMask, (v & lane) << sh, lane << sh);
        return;
    case Region::Timers: {
        if (half) {
            timers_write(a, v);
            return;
        }
        // Reading first has the register's read side effects (a mode read clears its flags).
        const uint32_t r = a & kTimersWordMask;
        timers_write(r, merge_lane(timers_read(r), v, lane, sh));
        return;
    }
    case Region::Cdrom:
        if (half) break;
        g_bus_devices.cdrom.write(a, v);
        return;
    case Region::Mdec: {
        const uint32_t w = a & kMdecWordMask;
        g_bus_devices.mdec.write(w, merge_lane(g_bus_devices.mdec.read(w), v, lane, sh));
        return;
    }
    case Region::Spu:
        if (!half) break;
        g_bus_devices.spu.write(a, v);
        return;
    case Region::Expansion2:
        if (half) break;
        return; // byte writes to expansion region 2 are dropped uncounted
    case Region::GpuData:
    case Region::GpuStatus:
    case Region::None:
        break;
    }
    open_write();
}

} // namespace

extern "C" uint32_t mmio_read32(uint32_t address) {
    begin_access();
    const Region region = region_of(address);
    const uint32_t v = read32(address, region);
    end_access(address);
    debug_server_trace_mmio_read(address, v, 4);
    return v;
}

extern "C" uint32_t mmio_read16(uint32_t address) {
    begin_access();
    const Region region = region_of(address);
    const uint32_t v = read_narrow(address, 16, region);
    end_access(address);
    debug_server_trace_mmio_read(address, v, 2);
    return v;
}

extern "C" uint32_t mmio_read8(uint32_t address) {
    begin_access();
    const Region region = region_of(address);
    const uint32_t v = read_narrow(address, 8, region);
    end_access(address);
    debug_server_trace_mmio_read(address, v, 1);
    return v;
}

extern "C" void mmio_write32(uint32_t address, uint32_t value) {
    begin_access();
    debug_server_trace_mmio_write(address, value, 4);
    const Region region = region_of(address);
    write32(address, value, region);
    end_access(address);
}

extern "C" void mmio_write16(uint32_t address, uint32_t value) {
    begin_access();
    value &= 0xFFFF;
    debug_server_trace_mmio_write(address, value, 2);
    const Region region = region_of(address);
    write_narrow(address, value, 16, region);
    end_access(address);
}

extern "C" void mmio_write8(uint32_t address, uint32_t value) {
    begin_access();
    value &= 0xFF;
    debug_server_trace_mmio_write(address, value, 1);
    const Region region = region_of(address);
    write_narrow(address, value, 8, region);
    end_access(address);
}

extern "C" IoDispatchState* psx_io_dispatch(void) {
    return &s_io;
}

extern "C" IoDispatchStats* psx_io_dispatch_stats(void) {
    return &s_io_stats;
}

extern "C" void io_dispatch_counters_reset(void) {
    s_io.mmio_access_count = 0;
    s_io.shadow_mmio_watch = 0;
    s_io_stats = IoDispatchStats{};
}
