#include "overlay/capture_dma.h"

// Overlay capture does not exist yet: loads are not recorded.
extern "C" void overlay_capture_before_dma(uint32_t, uint32_t) {}
extern "C" void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}
