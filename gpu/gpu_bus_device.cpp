// The GPU's row in the bus's device table: how the I/O map, DMA channel 2, the timers and the
// interrupt controller reach it without naming this folder.
#include "gpu/gpu_bus_device.h"

#include "core/bus_devices.h"
#include "gpu/gpu.h"
#include "gpu/gpu_frame_clock.h"
#include "gpu/gpu_vblank.h"
#include "gpu/ws_linked_list.h"

namespace {

constexpr PsxGpuDevice kGpu = {
    .reset = gpu_init,
    .read_gpuread = gpu_read_gpuread,
    .read_gpustat = gpu_read_gpustat,
    .write_gp0 = gpu_write_gp0,
    .write_gp1 = gpu_write_gp1,
    .set_gp0_source = gpu_set_gp0_source,
    .list_begin = gpu_ws_begin_linked_list,
    .list_prepass = gpu_ws_prepass_linked_list,
    .list_node = gpu_set_gp0_linked_list_node,
    .list_end = gpu_ws_end_linked_list,
    .beam_timing = gpu_get_display_timing,
    .frame_cycles = gpu_frame_cycles,
    .frame_advance = gpu_frame_advance,
    .cycles_to_vblank = gpu_cycles_to_vblank,
    .frame_service = gpu_frame_service,
    .cycles_since_vblank = gpu_cycles_since_vblank,
    .set_cycles_since_vblank = gpu_set_cycles_since_vblank,
    .clear_deferred_present = gpu_vblank_clear_deferred_present,
    .flush_present = gpu_vblank_flush_present,
};

} // namespace

extern "C" void gpu_bus_device_install(void) {
    psx_bus_gpu_install(&kGpu);
}
