// The bus's device rows and the absent device that stands until a device installs its own.
#include "core/bus_devices.h"

namespace {

void no_reset() {}
uint32_t read_nothing(uint32_t) {
    return 0;
}
void drop_write(uint32_t, uint32_t) {}
void no_advance(uint32_t) {}
uint32_t no_event(uint32_t) {
    return 0xFFFFFFFFu;
}
void no_tick(int) {}
uint32_t no_bytes() {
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
    .byte_seq = no_bytes,
    .transfer_active = never,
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
    .vblank = no_reset,
    .clear_deferred_present = no_reset,
};

} // namespace

extern "C" {

PsxBusDevices g_bus_devices = {kAbsentSio, kAbsentGpu};

void psx_bus_sio_install(const PsxSerialPortDevice* device) {
    g_bus_devices.sio = device ? *device : kAbsentSio;
}

void psx_bus_gpu_install(const PsxGpuDevice* device) {
    g_bus_devices.gpu = device ? *device : kAbsentGpu;
}

} // extern "C"
