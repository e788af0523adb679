// The interrupt controller's registers and the vertical-blank counter, walked in one order for
// saving and loading.
#include "core/interrupts_snapshot.h"

#include "core/interrupts.h"
#include "platform/state_walk.h"

namespace {

struct InterruptsImage {
    uint32_t stat = 0, mask = 0, since_vblank = 0;
    void walk(auto& w) {
        w.le(stat);
        w.le(mask);
        if (w.loading() && w.size == PSX_INTERRUPTS_SNAPSHOT_OLDER_BYTES) return;
        w.le(since_vblank);
    }
};

} // namespace

extern "C" void interrupts_snapshot_write(void* buffer) {
    if (!buffer) return;
    InterruptsImage image{i_stat, i_mask, interrupts_get_cycles_since_vblank()};
    state_walk_save([&](auto& w) { image.walk(w); }, buffer, PSX_INTERRUPTS_SNAPSHOT_BYTES, 0);
}

extern "C" int interrupts_snapshot_read(const void* buffer, size_t length, uint32_t version) {
    if (!buffer ||
        (length != PSX_INTERRUPTS_SNAPSHOT_BYTES && length != PSX_INTERRUPTS_SNAPSHOT_OLDER_BYTES))
        return 0;
    InterruptsImage image;
    state_walk_load([&](auto& w) { image.walk(w); }, buffer, length, version);
    i_stat = image.stat;
    i_mask = image.mask;
    interrupts_set_cycles_since_vblank(image.since_vblank);
    return 1;
}
