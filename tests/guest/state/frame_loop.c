/* A deterministic game loop for the rollback self-check: each frame stirs a table in RAM, sends
   a fill rectangle whose colour and place come from it to the GPU, and waits for the vertical
   blank by polling its flag with every interrupt masked. After FRAMES frames the hash goes to
   the word just above the kernel's initial stack pointer, which the exit trace shows.
   Between two looks at the flag the CPU waits on the divider: a read of the flag brings every
   device up to the clock, and a frame of bare polling was some 80,000 such reads, which made
   each run of the loop cost minutes in a sanitized build. The frame and its result are the
   same; only where within a few hundred cycles the wait notices the blank moves. */
typedef unsigned int uint32_t;

#define REG(a) (*(volatile uint32_t*)(a))
#define I_STAT REG(0x1F801070u)
#define I_MASK REG(0x1F801074u)
#define GP0 REG(0x1F801810u)
#define OUT REG(0x801FFF00u)

#define FRAMES 1000
#define WORDS 512

static uint32_t table[WORDS];

/* Eight divisions, each read back at once, so the CPU stalls for the divider's full latency. The
   nops keep the next division two instructions away from the read, as the console requires. */
static void wait_on_divider(void) {
    uint32_t q = 0xFFFFFFFFu;
    for (uint32_t k = 0; k < 8; k++)
        __asm__ volatile("divu $zero, %0, %1\n\tmflo %0\n\tnop\n\tnop" : "+r"(q) : "r"(3u));
}

static void next_vblank(void) {
    I_STAT = ~1u;
    while (!(I_STAT & 1u))
        wait_on_divider();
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
