/* CRC-32 of a pseudo-random buffer, table-driven, the table built at run time. */
#include <stdint.h>

#define CRC_BYTES 2048

static uint8_t crc_buffer[CRC_BYTES];
static uint32_t crc_table[256];

static void crc_fill(void) {
    uint32_t x = 12345;
    for (uint32_t i = 0; i < CRC_BYTES; i++) {
        x = x * 1103515245u + 12345u;
        crc_buffer[i] = (uint8_t)(x >> 16);
    }
}

static void crc_make_table(void) {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

static uint32_t crc_of(const uint8_t* p, uint32_t n) {
    uint32_t c = 0xFFFFFFFFu;
    while (n--) c = crc_table[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

int main(void) {
    crc_fill();
    crc_make_table();
    return (int)crc_of(crc_buffer, CRC_BYTES);
}
