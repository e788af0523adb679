#include "core/precise_slice.h"

// No precise slice runs yet.
extern "C" {
int g_precise_mode = 0;
}

// Precise interrupt slicing is not built yet, so the switch has nothing to turn on.
extern "C" void psx_precise_slice_init_from_env(void) {}
