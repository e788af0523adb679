/* Reads the DMA registers back after transfers of each sync mode, as a game that polls them for
   completion does. Returns 0 when every value is the console's, else the number of the first
   check that failed; the values read are left at RESULTS for the test to show, and again, after
   that number and the count of checks, in the words just above the kernel's initial stack
   pointer, which a run's exit trace shows. The same source also builds on the host (see
   guest_bus.h). */
#include "guest_bus.h"

#define DPCR 0x1F8010F0u
#define DICR 0x1F8010F4u
#define MADR2 0x1F8010A0u
#define BCR2 0x1F8010A4u
#define CHCR2 0x1F8010A8u

#define DATA 0x80120000u    /* words for the GPU */
#define LIST 0x80121000u    /* one linked-list node */
#define RESULTS 0x80122000u /* the values read back, in check order */
#define SHOWN 0x801FFF00u   /* the first failed check, the count, then the values */
#define BUSY 0x01000000u

static int checks;

static int expect(unsigned int got, unsigned int want) {
    GUEST_WRITE(RESULTS + 4u * (unsigned int)checks, got);
    checks++;
    return got == want;
}

static void wait_idle(void) {
    while (GUEST_READ(CHCR2) & BUSY) {
    }
}

static int run_checks(void) {
    static const unsigned int ends[3] = {0x800000u, 0x800001u, 0xFFFFF0u};
    int i;
    checks = 0;
    GUEST_WRITE(DPCR, GUEST_READ(DPCR) | 0x00000800u); /* enable channel 2 */
    GUEST_WRITE(DICR, 0x00040000u);                    /* its flag, the master enable off */

    /* Sync mode 1: one block of one word (a GP0 no-op). BA counts down to 0, BS stays. */
    GUEST_WRITE(DATA, 0);
    GUEST_WRITE(MADR2, DATA);
    GUEST_WRITE(BCR2, 0x00010001u);
    GUEST_WRITE(CHCR2, 0x01000201u);
    wait_idle();
    if (!expect(GUEST_READ(BCR2), 0x00000001u)) return checks;
    if (!expect(GUEST_READ(MADR2), (DATA + 4u) & 0xFFFFFFu)) return checks;
    /* The channel's flag is set; without the master enable bit 31 stays clear. */
    if (!expect(GUEST_READ(DICR), 0x04040000u)) return checks;
    GUEST_WRITE(DICR, 0x04040000u); /* acknowledged by writing 1 */
    if (!expect(GUEST_READ(DICR), 0x00040000u)) return checks;

    /* Sync mode 2: a list of one empty node ends on any next pointer with bit 23 set. */
    for (i = 0; i < 3; i++) {
        GUEST_WRITE(LIST, ends[i]);
        GUEST_WRITE(MADR2, LIST);
        GUEST_WRITE(BCR2, 0);
        GUEST_WRITE(CHCR2, 0x01000401u);
        wait_idle();
        if (!expect(GUEST_READ(MADR2), ends[i])) return checks;
    }

    /* A start on a channel DPCR disables moves nothing and sets no flag. */
    GUEST_WRITE(DICR, 0x00840000u | 0x04000000u);
    GUEST_WRITE(DPCR, GUEST_READ(DPCR) & ~0x00000800u);
    GUEST_WRITE(MADR2, DATA);
    GUEST_WRITE(BCR2, 0x00010001u);
    GUEST_WRITE(CHCR2, 0x01000201u);
    if (!expect(GUEST_READ(MADR2), DATA & 0xFFFFFFu)) return checks;
    if (!expect(GUEST_READ(BCR2), 0x00010001u)) return checks;
    if (!expect(GUEST_READ(DICR), 0x00840000u)) return checks;
    GUEST_WRITE(CHCR2, 0);
    return 0;
}

int main(void) {
    const int failed = run_checks();
    int i;
    GUEST_WRITE(SHOWN, (unsigned int)failed);
    GUEST_WRITE(SHOWN + 4u, (unsigned int)checks);
    for (i = 0; i < checks; i++)
        GUEST_WRITE(SHOWN + 8u + 4u * (unsigned int)i, GUEST_READ(RESULTS + 4u * (unsigned int)i));
    return failed;
}
