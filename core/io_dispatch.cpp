#include "core/io_dispatch.h"

extern "C" {

uint32_t mem_ctrl[16];
uint32_t ram_size_reg = 0;

// No device is routed yet: every register reads 0 and ignores writes.
uint32_t mmio_read32(uint32_t) {
    return 0;
}
uint32_t mmio_read16(uint32_t) {
    return 0;
}
uint32_t mmio_read8(uint32_t) {
    return 0;
}
void mmio_write32(uint32_t, uint32_t) {}
void mmio_write16(uint32_t, uint32_t) {}
void mmio_write8(uint32_t, uint32_t) {}

} // extern "C"
