#include "gpu/gpu_vblank.h"

// No display state or present callback exists yet; the interrupt controller raises the line.
extern "C" void gpu_vblank_tick(void) {}
