#pragma once
// Where the pad sampling reads the host's keyboard, mouse and clock: the host layer's by default, a
// table of the test's own when set.
#include <cstdint>

struct HostInputReads {
    const uint8_t* (*keyboard_state)(); // one byte per scancode, 512 of them
    uint32_t (*mouse_buttons)();        // bit k: mouse button k + 1 is down
    uint32_t (*ticks_ms)();             // the clock of the savestate input guard
};

// Null puts the host layer's reads back.
void host_input_set_reads(const HostInputReads* reads);
const HostInputReads& host_input_reads();
