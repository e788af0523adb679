// The MDEC's row in the bus's device table: how the I/O map and DMA channels 0 and 1 reach it
// without naming this folder.
#include "core/bus_devices.h"
#include "media/media_bus_devices.h"
#include "media/mdec.h"
#include "media/mdec_ports.h"

namespace {

constexpr PsxMdecDevice kMdec = {
    .reset = mdec_init,
    .read = mdec_read,
    .write = mdec_write,
    .dma_write_ready = mdec_dma_write_ready,
    .dma_write_word = mdec_dma_write_word,
    .dma_write_words = mdec_dma_write_words,
    .dma_read_ready = mdec_dma_read_ready,
    .dma_read_word = mdec_dma_read_word,
    .dma_in_start = mdec_debug_dma_in_start,
    .dma_in_end = mdec_debug_dma_in_end,
    .dma_out_start = mdec_debug_dma_out_start,
    .dma_out_end = mdec_debug_dma_out_end,
};

} // namespace

extern "C" void mdec_bus_device_install(void) {
    psx_bus_mdec_install(&kMdec);
}
