/* Clears an ordering table with DMA channel 6, as a game does before building a frame, and walks
   the chain the controller left. Returns the number of entries walked, or a negative code naming
   the first thing that was wrong. The same source also builds on the host (see guest_bus.h). */
#include "guest_bus.h"

#define DPCR 0x1F8010F0u
#define DICR 0x1F8010F4u
#define MADR6 0x1F8010E0u
#define BCR6 0x1F8010E4u
#define CHCR6 0x1F8010E8u

#define OT_BASE 0x80120000u /* above the program, below its stack */
#define OT_LEN 256
#define LIST_END 0x00FFFFFFu
#define FLAG6 0x40000000u

int main(void) {
    int i;
    for (i = 0; i < OT_LEN; i++)
        GUEST_WRITE(OT_BASE + 4u * i, 0xDEADBEEFu);

    GUEST_WRITE(DPCR, GUEST_READ(DPCR) | 0x08000000u); /* enable channel 6 */
    GUEST_WRITE(DICR, 0x00C00000u);                    /* its interrupt and the master enable */
    GUEST_WRITE(MADR6, OT_BASE + 4u * (OT_LEN - 1));
    GUEST_WRITE(BCR6, OT_LEN);
    GUEST_WRITE(CHCR6, 0x11000002u); /* start, trigger, step backwards */
    while (GUEST_READ(CHCR6) & 0x01000000u) {
    }
    if (!(GUEST_READ(DICR) & FLAG6)) return -3000;
    GUEST_WRITE(DICR, 0x00C00000u | FLAG6); /* acknowledge */
    if (GUEST_READ(DICR) & FLAG6) return -3001;

    /* From the last entry each must link to the one below it; the first ends the list. */
    unsigned int addr = (OT_BASE + 4u * (OT_LEN - 1)) & LIST_END;
    int n = 0;
    for (;;) {
        unsigned int link = GUEST_READ(0x80000000u | addr);
        n++;
        if (link == LIST_END) break;
        if (link != ((addr - 4) & LIST_END)) return -n;
        if (n > OT_LEN) return -1000;
        addr = link;
    }
    if (addr != (OT_BASE & LIST_END)) return -2000;
    return n;
}
