#include "state/state_polls.h"

extern "C" {

// The self-check does not exist yet, so it never has a request pending.
void psx_selfcheck_poll(CPUState*, uint32_t) {}
int psx_selfcheck_enabled(void) {
    return 0;
}

void psx_netplay_poll_snap(CPUState*, uint32_t) {}
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) {
    return 0;
}

} // extern "C"
