#include "input/host_reads.h"

#include "platform/host_clock.h"
#include "platform/host_keys.h"

namespace {

constexpr HostInputReads kHostReads = {host_keyboard_state, host_mouse_buttons, host_ticks_ms};
const HostInputReads* s_reads = &kHostReads;

} // namespace

void host_input_set_reads(const HostInputReads* reads) {
    s_reads = reads ? reads : &kHostReads;
}

const HostInputReads& host_input_reads() {
    return *s_reads;
}
