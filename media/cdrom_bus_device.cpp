// The CD-ROM controller's row in the bus's device table: how the I/O map, DMA channel 3, the clock
// and the diagnostics reach it without naming this folder.
#include "core/bus_devices.h"
#include "media/media_bus_devices.h"
#include "media/cdrom.h"

namespace {

// A machine reset keeps the disc the user mounted.
void reset_keeping_disc() {
    cdrom_init(nullptr);
}

void drive_view(PsxCdDriveView* out) {
    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    out->lba = uint32_t(snap.last_sector_lba);
    out->sector_size = uint32_t(snap.sector_size ? snap.sector_size : snap.last_sector_size);
    out->read_pos = uint32_t(snap.sector_read_pos);
    out->mode = snap.last_sector_mode ? snap.last_sector_mode : snap.mode;
    out->available = snap.sector_available ? 1 : 0;
}

constexpr PsxCdromDevice kCdrom = {
    .reset = reset_keeping_disc,
    .read = cdrom_read,
    .write = cdrom_write,
    .advance = cdrom_advance,
    .cycles_to_irq = cdrom_cycles_to_irq,
    .dma_ready = cdrom_dma_ready,
    .dma_read = cdrom_dma_read,
    .dma_read_block = cdrom_dma_read_block,
    .dma_sector_word_count = cdrom_dma_sector_word_count,
    .setloc_lba = cdrom_get_setloc_lba,
    .drive_view = drive_view,
    .load_in_progress = cdrom_load_in_progress,
    .game_started = cdrom_notify_game_started,
};

} // namespace

extern "C" void cdrom_bus_device_install(void) {
    psx_bus_cdrom_install(&kCdrom);
}
