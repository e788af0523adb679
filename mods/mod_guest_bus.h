#pragma once
// How the mod runtime reaches guest memory: the machine's bus by default, a fake one in tests.
#include <cstdint>

namespace CorvaneV4 {

struct ModGuestBus {
    uint32_t (*read_byte)(uint32_t address);
    void (*write_byte)(uint32_t address, uint32_t value);
    // Native code compiled from the bytes in this physical range is no longer to be trusted.
    void (*mark_code_changed)(uint32_t physical, uint32_t length);
};

const ModGuestBus& mod_guest_bus();
// Null puts the machine's bus back.
void mod_set_guest_bus(const ModGuestBus* bus);

} // namespace CorvaneV4
