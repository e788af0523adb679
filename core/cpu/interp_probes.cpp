/*
 * Holds the one probe record that callers share by pointer.
 */
#include "core/cpu/interp_probes.h"

namespace {

InterpProbes s_probes{};

} // namespace

extern "C" InterpProbes* interp_probes(void) {
    return &s_probes;
}

extern "C" void interp_probes_reset(void) {
    // Overwritten in place, so pointers already handed out stay valid.
    s_probes = InterpProbes{};
}
