#pragma once
// CRC-16/CCITT (polynomial 0x1021, initial value 0xFFFF, no reflection, no final inversion): the
// checksum of a CHD hunk map and of every compressed hunk.
#include <cstddef>
#include <cstdint>

uint16_t chd_crc16(const void* data, size_t length);
