#include "state/boot_state.h"

// No capture path can be armed yet.
extern "C" void boot_state_trigger_capture(CPUState*) {}
