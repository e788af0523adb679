#pragma once
// Error detection and correction codes of CD data sectors: the EDC checksum and the P and Q
// Reed-Solomon parity of the CD-ROM standard.
#include <cstddef>
#include <cstdint>

// The 12-byte sync pattern that opens every data sector.
extern const uint8_t kCdSyncHeader[12];

// Writes the 172 P parity bytes at 0x81C and the 104 Q parity bytes at 0x8C8 of a 2,352-byte
// sector from its bytes 0x00C to 0x81B; a Mode 2 sector (mode byte 2) has its address bytes
// taken as zero, as Form 1 parity is defined.
void cd_ecc_generate(uint8_t* sector);

// The EDC of `length` bytes (CRC-32 with the reflected polynomial 0xD8018001, no inversion),
// stored little-endian after the data it covers.
uint32_t cd_edc_compute(const uint8_t* data, size_t length);
