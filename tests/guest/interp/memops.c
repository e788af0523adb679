/* Byte, halfword and word loads and stores, signed and unsigned, aligned and unaligned (the
   packed records make the compiler use the left/right word forms). */
#include <stdint.h>

struct __attribute__((packed)) memops_record {
    uint8_t tag;
    uint32_t word;
    int16_t half;
    int8_t byte;
    int32_t signed_word;
};

#define MEMOPS_RECORDS 24

static struct memops_record memops_records[MEMOPS_RECORDS];
static uint8_t memops_bytes[64];
static int16_t memops_halves[32];

int main(void) {
    uint32_t x = 77;
    for (int i = 0; i < MEMOPS_RECORDS; i++) {
        x = x * 69069u + 1u;
        memops_records[i].tag = (uint8_t)i;
        memops_records[i].word = x;
        memops_records[i].half = (int16_t)(x >> 7);
        memops_records[i].byte = (int8_t)(x >> 3);
        memops_records[i].signed_word = (int32_t)(x ^ 0x80000000u);
    }
    for (int i = 0; i < 64; i++) memops_bytes[i] = (uint8_t)(i * 37 + 200);
    for (int i = 0; i < 32; i++) memops_halves[i] = (int16_t)(i * 4099 - 60000);

    uint32_t h = 0;
    for (int i = 0; i < MEMOPS_RECORDS; i++) {
        const struct memops_record* r = &memops_records[i];
        h = h * 131u + r->word;
        h = h * 131u + (uint32_t)(int32_t)r->half;
        h = h * 131u + (uint32_t)(int32_t)r->byte;
        h = h * 131u + (uint32_t)r->signed_word + r->tag;
    }
    for (int i = 0; i < 64; i++) h = h * 7u + memops_bytes[i] + (uint32_t)(int32_t)(int8_t)memops_bytes[i];
    for (int i = 0; i < 32; i++) h = h * 11u + (uint16_t)memops_halves[i] + (uint32_t)(int32_t)memops_halves[i];
    /* unaligned word reads across the byte array */
    for (int i = 0; i < 60; i++) {
        const struct memops_record* r = (const struct memops_record*)(memops_bytes + i);
        h ^= r->word + (uint32_t)i;
    }
    /* unaligned word writes */
    for (int i = 0; i < 16; i++) {
        struct memops_record* r = (struct memops_record*)(memops_bytes + 3 + i * 3);
        r->word = h + (uint32_t)i;
    }
    for (int i = 0; i < 64; i++) h = h * 5u + memops_bytes[i];
    return (int)h;
}
