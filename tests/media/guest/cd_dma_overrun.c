/* A loader that asks DMA channel 3 for more words than a sector holds, as an XA player's handler
   does (585 words, a whole raw sector's worth, while the drive is in 2,048-byte mode), then goes
   on with the next read at once: Setloc and ReadN must be answered, and the sector they start
   must arrive. With interrupts off; every wait is bounded. The host puts the job at CD_JOB: the
   first LBA, the second LBA, the two destinations and JOB_GIVEN; without it (booted from a disc)
   the job is the volume descriptors, LBA 16 then 17. The step that went wrong comes back as a
   negative code, 1 when every step was answered; it is also left in SEEN, with the count of
   words past the sector that hold its padding byte and the first word of each sector, which a
   run's exit trace shows. */
#define REG8(a) (*(volatile unsigned char*)(a))
#define REG32(a) (*(volatile unsigned int*)(a))

#define CD_INDEX 0x1F801800u
#define CD_CMD 0x1F801801u
#define CD_PARAM 0x1F801802u
#define CD_REQ 0x1F801803u
#define I_STAT 0x1F801070u
#define DPCR 0x1F8010F0u
#define MADR3 0x1F8010B0u
#define BCR3 0x1F8010B4u
#define CHCR3 0x1F8010B8u

#define CD_JOB 0x801F0000u /* lba, second lba, destination, second destination, JOB_GIVEN */
#define JOB_GIVEN 0x4A0Bu
#define SEEN ((volatile unsigned int*)0x801FFF00u)
#define OVERRUN_WORDS 585u
#define SPIN_LIMIT 20000000

static unsigned char bcd(unsigned v) {
    return (unsigned char)(((v / 10) << 4) | (v % 10));
}

/* Waits for the CD-ROM line in I_STAT, takes the interrupt type and acknowledges it with the
   response; -1 when nothing came. */
static int wait_irq(void) {
    int spins = 0;
    while (!(REG32(I_STAT) & 4u))
        if (++spins > SPIN_LIMIT) return -1;
    REG8(CD_INDEX) = 1;
    int type = REG8(CD_REQ) & 7;
    while (REG8(CD_INDEX) & 0x20u)
        (void)REG8(CD_CMD);
    REG8(CD_REQ) = 0x1F;
    REG32(I_STAT) = ~4u;
    REG8(CD_INDEX) = 0;
    return type;
}

static int command(unsigned char cmd, const unsigned char* params, int count) {
    REG8(CD_INDEX) = 0;
    for (int i = 0; i < count; i++)
        REG8(CD_PARAM) = params[i];
    REG8(CD_CMD) = cmd;
    return wait_irq();
}

static int start_read(unsigned lba) {
    const unsigned a = lba + 150;
    const unsigned char loc[3] = {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)};
    if (command(0x02, loc, 3) != 3) return 0; /* Setloc */
    return command(0x06, 0, 0) == 3;          /* ReadN */
}

/* The sector that arrived, `words` of it by one DMA block into dest. */
static int take_sector(unsigned dest, unsigned words) {
    if (wait_irq() != 1) return 0;
    REG8(CD_REQ) = 0x80; /* the sector to the data FIFO */
    REG32(MADR3) = dest;
    REG32(BCR3) = 0x00010000u | words;
    REG32(CHCR3) = 0x11000000u;
    int spins = 0;
    while (REG32(CHCR3) & 0x01000000u)
        if (++spins > SPIN_LIMIT) return 0;
    REG8(CD_REQ) = 0x00;
    return 1;
}

static int run(unsigned lba, unsigned second, unsigned dest, unsigned second_dest) {
    const unsigned char mode = 0x80; /* double speed, 2,048-byte sectors */
    if (command(0x0E, &mode, 1) != 3) return -1;
    REG32(DPCR) = REG32(DPCR) | 0x8000u; /* channel 3 on */
    if (!start_read(lba)) return -2;
    if (!take_sector(dest, OVERRUN_WORDS)) return -3;
    /* Straight on, as the player does when its file ends: the next read is answered. */
    if (!start_read(second)) return -4;
    if (!take_sector(second_dest, 512)) return -5;
    if (command(0x09, 0, 0) != 3) return -6;
    if (wait_irq() != 2) return -7;
    return 1;
}

static unsigned s_first[OVERRUN_WORDS + 4], s_second[512 + 4];

int main(void) {
    volatile unsigned int* job = (volatile unsigned int*)CD_JOB;
    unsigned lba = 16, second = 17, dest = (unsigned)s_first, second_dest = (unsigned)s_second;
    const int given = job[4] == JOB_GIVEN;
    if (given) lba = job[0], second = job[1], dest = job[2], second_dest = job[3];
    /* Polled: the kernel's handler takes no interrupt of the drive's. */
    unsigned sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12" : : "r"(sr & ~1u));
    REG8(CD_INDEX) = 1;
    REG8(CD_REQ) = 0x1F;   /* earlier flags acknowledged */
    REG8(CD_PARAM) = 0x1F; /* every answer interrupts */
    REG32(I_STAT) = ~4u;
    REG8(CD_INDEX) = 0;
    REG8(CD_REQ) = 0x00;

    const int result = run(lba, second, dest, second_dest);
    const volatile unsigned char* bytes = (const volatile unsigned char*)dest;
    const unsigned padding = bytes[2048 - 8] * 0x01010101u;
    unsigned padded = 0;
    for (unsigned i = 512; i < OVERRUN_WORDS; i++)
        padded += ((volatile unsigned*)dest)[i] == padding;
    SEEN[0] = (unsigned)result;
    SEEN[1] = padded;
    SEEN[2] = ((volatile unsigned*)dest)[0];
    SEEN[3] = ((volatile unsigned*)second_dest)[0];
    __asm__ volatile("mtc0 %0, $12" : : "r"(sr));
    return given ? result : 0; /* booted: the kernel's run ends as usual, the result in SEEN */
}
