#include "state/selfcheck_pads.h"

// The self-check does not exist yet: it never drives or locks the pads and keeps no samples.
extern "C" int psx_selfcheck_mash_override(uint16_t*) {
    return 0;
}
extern "C" int psx_selfcheck_input_locked(void) {
    return 0;
}
extern "C" void psx_selfcheck_note_pad(int32_t, uint16_t, const uint8_t*, bool) {}
