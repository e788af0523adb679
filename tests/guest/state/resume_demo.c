/* A long guest run for savestate continuation: a hash stirred through a table, and each round a
   fill rectangle whose colour and place come from the hash, sent to the GPU through GP0. Long
   enough that the interpreter's guard stops it mid-run more than once. */
#include <stdint.h>

#define ROUNDS 48
#define WORDS 4096

static volatile uint32_t* const gp0 = (volatile uint32_t*)0x1F801810;
static uint32_t table[WORDS];

int main(void) {
    uint32_t h = 2166136261u;
    for (uint32_t round = 0; round < ROUNDS; round++) {
        for (uint32_t i = 0; i < WORDS; i++) {
            h = (h ^ (i + round)) * 16777619u;
            table[i] ^= h;
        }
        *gp0 = 0x02000000u | (h & 0xFFFFFFu);
        *gp0 = ((round * 8u) << 16) | ((h >> 4) & 0x3F0u);
        *gp0 = (8u << 16) | 16u;
    }
    return (int)(h ^ table[h % WORDS]);
}
