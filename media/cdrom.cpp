#include "media/cdrom.h"

#include <string.h>

// No drive is attached yet: nothing is ever scheduled, the registers read 0 and no sector is
// buffered.
extern "C" void cdrom_advance(uint32_t cycles) {
    (void)cycles;
}
extern "C" uint32_t cdrom_cycles_to_irq(uint32_t irq_mask) {
    (void)irq_mask;
    return 0xFFFFFFFFu;
}

extern "C" uint32_t cdrom_read(uint32_t) {
    return 0;
}
extern "C" void cdrom_write(uint32_t, uint32_t) {}

extern "C" int cdrom_dma_ready(void) {
    return 0;
}
extern "C" uint32_t cdrom_dma_read(void) {
    return 0;
}
// With no sector buffered and the mode register clear, a sector is 2048 bytes.
extern "C" uint32_t cdrom_dma_sector_word_count(void) {
    return (2048 + 3) / 4;
}
extern "C" int32_t cdrom_get_setloc_lba(void) {
    return -1;
}
extern "C" void cdrom_debug_snapshot(CdromDebugSnapshot* out) {
    if (out) memset(out, 0, sizeof *out);
}

// There is no game-start setting to apply yet.
extern "C" void cdrom_notify_game_started(void) {}
