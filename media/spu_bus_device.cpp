// The SPU's row in the bus's device table: how the I/O map and DMA channel 4 reach it without
// naming this folder.
#include "core/bus_devices.h"
#include "media/media_bus_devices.h"
#include "media/spu.h"
#include "media/spu_ports.h"

namespace {

constexpr PsxSpuDevice kSpu = {
    .reset = spu_init,
    .read = spu_read,
    .write = spu_write,
    .dma_write = spu_dma_write,
    .dma_read = spu_dma_read,
    .trace_event = audio_trace_event,
};

} // namespace

extern "C" void spu_bus_device_install(void) {
    psx_bus_spu_install(&kSpu);
}
