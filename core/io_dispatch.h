#pragma once
/* I/O register dispatch for the physical range 0x1F801000-0x1F803FFF. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t mem_ctrl[16];
extern uint32_t ram_size_reg;

uint32_t mmio_read32(uint32_t address);
uint32_t mmio_read16(uint32_t address);
uint32_t mmio_read8(uint32_t address);
void mmio_write32(uint32_t address, uint32_t value);
void mmio_write16(uint32_t address, uint32_t value);
void mmio_write8(uint32_t address, uint32_t value);

#ifdef __cplusplus
}
#endif
