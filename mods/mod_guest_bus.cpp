/*
 * Keeps one process-wide bus pointer that is never null; a bus passed in is not copied, so it must
 * outlive its use.
 */
#include "mods/mod_guest_bus.h"

#include "core/code_coherence.h"
#include "core/memory.h"

namespace CorvaneV4 {

namespace {

const ModGuestBus kMachineBus = {psx_read_byte, psx_write_byte, dirty_ram_mark_executable_range};
const ModGuestBus* g_bus = &kMachineBus;

} // namespace

const ModGuestBus& mod_guest_bus() {
    return *g_bus;
}

void mod_set_guest_bus(const ModGuestBus* bus) {
    g_bus = bus ? bus : &kMachineBus;
}

} // namespace CorvaneV4
