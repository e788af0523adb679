// The bus's device rows and the absent device that stands until a device installs its own.
#include "core/bus_devices.h"
#include "core/cpu/cycle_clock.h"
#include "core/event_queue.h"
#include "core/frame_timing.h"
#include "core/interrupts.h"

namespace {

void no_reset() {}
uint32_t read_nothing(uint32_t) {
    return 0;
}
void drop_write(uint32_t, uint32_t) {}
void no_advance(uint32_t) {}
// The largest value, so that a caller taking the smallest of several distances never picks an
// absent device.
uint32_t no_event(uint32_t) {
    return 0xFFFFFFFFu;
}
void no_tick(int) {}
void no_progress(uint64_t, int) {}
int holds_nothing(uint64_t) {
    return 0;
}
int never() {
    return 0;
}
void ignore_imask(uint32_t, uint32_t) {}

constexpr PsxSerialPortDevice kAbsentSio = {
    .reset = no_reset,
    .read = read_nothing,
    .write = drop_write,
    .advance = no_advance,
    .cycles_to_irq = no_event,
    .tick = no_tick,
    .frame_progress = no_progress,
    .holds_frame = holds_nothing,
    .on_imask = ignore_imask,
    .hold_imask_line = never,
    .pump = no_reset,
    .ctrl_write_strobes = 0,
};

void no_word(uint32_t) {}
void no_node(uint32_t, uint32_t) {}
uint32_t no_value() {
    return 0;
}
// With no GPU the timers still count a beam: the NTSC one the GPU starts with (256 dots, the
// default horizontal range, 240 lines).
void power_on_beam(PsxBeamTiming* out) {
    *out = PsxBeamTiming{.lines_per_frame = 263,
                         .video_cycles_per_line = 3413,
                         .dot_divider = 10,
                         .hblank_cycles = 3413 - 0xA00,
                         .vblank_lines = 263 - 240};
}
uint32_t power_on_frame() {
    return PSX_VBLANK_PERIOD_CYCLES;
}
// With no GPU a frame of the power-on beam still runs out, and its vertical blank is the
// interrupt alone.
uint32_t s_absent_since_vblank = 0;
// Raises each vertical blank the count has reached: at two and a half periods it raises two and
// keeps the half. Progress on the serial port is reported first, because the hold test below asks
// about the same moment.
void absent_frame_service() {
    const uint64_t now = psx_cycle_count;
    g_bus_devices.sio.frame_progress(now, 0);
    // While a handler runs nothing is subtracted, so the blank stays due and a later service call
    // raises it.
    if (psx_get_in_exception()) return;
    while (s_absent_since_vblank >= PSX_VBLANK_PERIOD_CYCLES) {
        // Tested before each blank, not once, and it also leaves the count untouched, so the held
        // blank is not lost.
        if (g_bus_devices.sio.holds_frame(now)) break;
        // Subtracting the period instead of clearing keeps the cycles past the blank, so late
        // servicing does not make the next frame longer.
        s_absent_since_vblank -= PSX_VBLANK_PERIOD_CYCLES;
        interrupts_vblank_begin(now, PSX_VBLANK_PERIOD_CYCLES);
        psx_irq_raise(PSX_IRQ_VBLANK, 0);
        interrupts_vblank_end();
    }
}
void absent_frame_advance(uint32_t cycles) {
    s_absent_since_vblank += cycles;
    absent_frame_service();
}
// A held blank can leave the count past the period; the test returns 0 then, where the subtraction
// would wrap to a huge distance.
uint32_t absent_cycles_to_vblank() {
    return s_absent_since_vblank >= PSX_VBLANK_PERIOD_CYCLES
               ? 0
               : PSX_VBLANK_PERIOD_CYCLES - s_absent_since_vblank;
}
uint32_t absent_since_vblank() {
    return s_absent_since_vblank;
}
void absent_set_since_vblank(uint32_t cycles) {
    s_absent_since_vblank = cycles;
    // Changing the count moves the next blank and the beam position, so both dependent events are
    // scheduled again.
    psx_event_reschedule_mask(PSX_EVENT_BIT(PSX_EVENT_VBLANK) | PSX_EVENT_BIT(PSX_EVENT_TIMERS));
}

// Unlike the other absent rows this one keeps state: its frame entries all work on the one counter
// above, so time still passes for the guest.
constexpr PsxGpuDevice kAbsentGpu = {
    .reset = no_reset,
    .read_gpuread = no_value,
    .read_gpustat = no_value,
    .write_gp0 = no_word,
    .write_gp1 = no_word,
    .set_gp0_source = no_word,
    .list_begin = no_reset,
    .list_prepass = no_word,
    .list_node = no_node,
    .list_end = no_reset,
    .beam_timing = power_on_beam,
    .frame_cycles = power_on_frame,
    .frame_advance = absent_frame_advance,
    .cycles_to_vblank = absent_cycles_to_vblank,
    .frame_service = absent_frame_service,
    .cycles_since_vblank = absent_since_vblank,
    .set_cycles_since_vblank = absent_set_since_vblank,
    .clear_deferred_present = no_reset,
    .flush_present = no_reset,
};

int32_t no_setloc() {
    return -1;
}
// An absent drive holds no sector: a transfer sized by it moves one 2048-byte sector's words.
uint32_t data_sector_words() {
    // In 32-bit words: 2048 bytes give 512.
    return 2048 / 4;
}
// Clears the whole view, so available reads 0 and no stale sector shows in the caller's record.
void empty_drive(PsxCdDriveView* out) {
    *out = PsxCdDriveView{};
}
void no_trace(uint32_t, int, uint32_t) {}
// Returning 0 tells the caller that none of its words were taken.
uint32_t take_no_words(const uint32_t*, uint32_t) {
    return 0;
}
uint32_t give_no_words(uint32_t*, uint32_t) {
    return 0;
}

constexpr PsxCdromDevice kAbsentCdrom = {
    .reset = no_reset,
    .read = read_nothing,
    .write = drop_write,
    .advance = no_advance,
    .cycles_to_irq = no_event,
    .dma_ready = never,
    .dma_read = no_value,
    .dma_read_block = give_no_words,
    .dma_sector_word_count = data_sector_words,
    .setloc_lba = no_setloc,
    .drive_view = empty_drive,
    .load_in_progress = never,
    .game_started = no_reset,
};

constexpr PsxSpuDevice kAbsentSpu = {
    .reset = no_reset,
    .read = read_nothing,
    .write = drop_write,
    .dma_write = no_word,
    .dma_read = no_value,
    .trace_event = no_trace,
};

constexpr PsxMdecDevice kAbsentMdec = {
    .reset = no_reset,
    .read = read_nothing,
    .write = drop_write,
    .dma_write_ready = never,
    .dma_write_word = no_word,
    .dma_write_words = take_no_words,
    .dma_read_ready = never,
    .dma_read_word = no_value,
    .dma_in_start = no_word,
    .dma_in_end = no_node,
    .dma_out_start = no_word,
    .dma_out_end = no_node,
};

} // namespace

extern "C" {

// The initialisers follow the member order of the struct. They are constants, so the rows are in
// place before any start-up code runs and an early install is not overwritten.
PsxBusDevices g_bus_devices = {kAbsentSio, kAbsentGpu, kAbsentCdrom, kAbsentSpu, kAbsentMdec};

void psx_bus_sio_install(const PsxSerialPortDevice* device) {
    // The row is copied, so the caller's struct need not outlive the call, and a later change to
    // it has no effect until it is installed again.
    g_bus_devices.sio = device ? *device : kAbsentSio;
}

void psx_bus_gpu_install(const PsxGpuDevice* device) {
    // The beam runs on through a change of rows: the frame's count goes over to the new one.
    const uint32_t since_vblank = g_bus_devices.gpu.cycles_since_vblank();
    // This assignment also replaces the function that reads the count, which is why the count was
    // taken first. Installing the same row again reads the count and puts it back unchanged.
    g_bus_devices.gpu = device ? *device : kAbsentGpu;
    g_bus_devices.gpu.set_cycles_since_vblank(since_vblank);
}

// Only the functions change here and in the two installers below; no count is carried over as it
// is for the GPU.
void psx_bus_cdrom_install(const PsxCdromDevice* device) {
    g_bus_devices.cdrom = device ? *device : kAbsentCdrom;
}

void psx_bus_spu_install(const PsxSpuDevice* device) {
    g_bus_devices.spu = device ? *device : kAbsentSpu;
}

void psx_bus_mdec_install(const PsxMdecDevice* device) {
    g_bus_devices.mdec = device ? *device : kAbsentMdec;
}

} // extern "C"
