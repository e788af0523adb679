/* An overlay as a game runs one: code copied into RAM above the game's text and called there,
   then a data file read from the disc by DMA, then the code called again in timed batches until
   several batches ran far faster than the first (the code went native) or the batch limit that
   DATA.BIN names is reached. What it saw is left above the kernel's initial stack pointer, where
   the exit trace shows it: the batch's value, the batches whose value differed from the first,
   the fast batches and the batches run. */
#include "../testbios/cdboot.c"

extern uint32_t ovl_func_start[], ovl_func_end[];

#define OVL_HOME ((volatile uint32_t*)0x80180000u)
#define SEEN ((volatile uint32_t*)0x801FFF00u)

#define DPCR (*(volatile uint32_t*)0x1F8010F0u)
#define D3_MADR (*(volatile uint32_t*)0x1F8010B0u)
#define D3_BCR (*(volatile uint32_t*)0x1F8010B4u)
#define D3_CHCR (*(volatile uint32_t*)0x1F8010B8u)
#define T2_COUNT (*(volatile uint32_t*)0x1F801120u)
#define T2_MODE (*(volatile uint32_t*)0x1F801124u)

typedef uint32_t (*OvlFn)(uint32_t);

static uint32_t s_data[SECTOR / 4];

/* One sector into `out` through DMA channel 3, as a game loads its files. */
static int cd_dma_sector(uint32_t lba, uint32_t* out) {
    if (!cd_start_read(lba) || cd_wait() != 1) return 0;
    CD_STATUS = 0;
    CD_REG3 = 0x80; /* hand the sector over */
    for (uint32_t spins = 0; !(CD_STATUS & 0x40u) && spins < 100000; spins++) {
    }
    DPCR |= 0x8000u;
    D3_MADR = (uint32_t)out;
    D3_BCR = 0x00010000u | (SECTOR / 4);
    D3_CHCR = 0x11000000u;
    for (uint32_t spins = 0; (D3_CHCR & 0x01000000u) && spins < 100000; spins++) {
    }
    cd_pause();
    return 1;
}

/* Eight calls of the RAM code; its timer ticks (system clock / 8) in *ticks. */
static uint32_t batch(OvlFn f, uint32_t* ticks) {
    T2_MODE = 0x0200u; /* counting restarts from 0 */
    uint32_t h = 0;
    for (uint32_t i = 0; i < 8; i++)
        h = (h << 1 | h >> 31) ^ f(i * 0x9E37u);
    *ticks = T2_COUNT & 0xFFFFu;
    return h;
}

int main(void) {
    /* The bounds are two symbols, so their distance is taken as addresses. */
    const uint32_t n = ((uint32_t)ovl_func_end - (uint32_t)ovl_func_start) / 4;
    for (uint32_t i = 0; i < n; i++)
        OVL_HOME[i] = ovl_func_start[i];
    OvlFn volatile home = (OvlFn)0x80180000u;
    const OvlFn f = home;
    uint32_t slow = 0, ticks = 0;
    const uint32_t first = batch(f, &slow);

    uint32_t lba, size;
    SEEN[0] = first;
    if (!find_file("DATA.BIN", &lba, &size)) return 1;
    SEEN[3] = 0xF11E;
    if (!cd_dma_sector(lba, s_data)) return 1;
    SEEN[3] = 0xD0A;
    const uint32_t limit = s_data[0];
    uint32_t differ = 0, fast = 0, runs = 0;
    while (runs < limit && fast < 8) {
        if (batch(f, &ticks) != first) differ++;
        if (ticks * 4 < slow) fast++;
        runs++;
    }
    SEEN[0] = first;
    SEEN[1] = differ;
    SEEN[2] = fast;
    SEEN[3] = runs;
    return 2;
}
