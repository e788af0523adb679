/* CRC-32 (the reflected 0xEDB88320 polynomial, as zlib computes it) of a RAM buffer, one bit at
   a time: a tight compute loop of shifts, masks and a loop branch, with the buffer read a byte at
   a time. The ROM's reset fills the buffer once and calls the CRC; a host calls the CRC again. */
#include <stdint.h>

#define CRC_BITS_BYTES 2048

uint8_t crc_bits_buffer[CRC_BITS_BYTES];

void crc_bits_fill(void) {
    uint32_t x = 2463534242u;
    for (uint32_t i = 0; i < CRC_BITS_BYTES; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        crc_bits_buffer[i] = (uint8_t)(x >> 8);
    }
}

uint32_t crc_bits_main(void) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < CRC_BITS_BYTES; i++) {
        c ^= crc_bits_buffer[i];
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}
