#pragma once
// Error-correction parity of a Mode 1 CD sector (the P and Q Reed-Solomon codes of the CD-ROM
// standard), recomputed from the sector's header, user data and EDC.
#include <cstdint>

// The 12-byte sync pattern that opens every data sector.
extern const uint8_t kCdSyncHeader[12];

// Writes the 172 P parity bytes at 0x81C and the 104 Q parity bytes at 0x8C8 of a 2,352-byte
// sector from its bytes 0x00C to 0x81B.
void cd_ecc_generate(uint8_t* sector);
