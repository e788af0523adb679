#include "state/state_polls.h"

extern "C" {

void psx_netplay_poll_snap(CPUState*, uint32_t) {}
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) {
    return 0;
}

} // extern "C"
