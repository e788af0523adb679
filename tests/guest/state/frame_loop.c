/* A deterministic game loop for the rollback self-check: each frame stirs a table in RAM, sends
   a fill rectangle whose colour and place come from it to the GPU, and waits for the vertical
   blank by polling its flag with every interrupt masked. After FRAMES frames the hash goes to
   the word just above the kernel's initial stack pointer, which the exit trace shows. */
typedef unsigned int uint32_t;

#define REG(a) (*(volatile uint32_t*)(a))
#define I_STAT REG(0x1F801070u)
#define I_MASK REG(0x1F801074u)
#define GP0 REG(0x1F801810u)
#define OUT REG(0x801FFF00u)

#define FRAMES 1000
#define WORDS 512

static uint32_t table[WORDS];

static void next_vblank(void) {
    I_STAT = ~1u;
    while (!(I_STAT & 1u)) {
    }
}

int main(void) {
    uint32_t h = 2166136261u;
    I_MASK = 0;
    for (uint32_t frame = 0; frame < FRAMES; frame++) {
        for (uint32_t i = 0; i < WORDS; i++) {
            h = (h ^ (i + frame)) * 16777619u;
            table[i] ^= h;
        }
        GP0 = 0x02000000u | (h & 0xFFFFFFu);
        GP0 = ((frame & 63u) * 8u) << 16 | ((h >> 4) & 0x3F0u);
        GP0 = (8u << 16) | 16u;
        next_vblank();
    }
    h ^= table[h % WORDS];
    OUT = h;
    return (int)h;
}
