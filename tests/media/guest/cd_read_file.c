/* Reads a run of sectors from the CD-ROM the way a game's loader does, with interrupts off:
   Setmode (double speed), Setloc, SeekL, ReadN, then for every sector its data-ready interrupt
   and a DMA channel 3 block into RAM, and Pause at the end. The host puts the job at CD_JOB:
   first LBA, sector count and destination. Returns the number of sectors read, or a negative
   code naming the step that went wrong. */
#define REG8(a) (*(volatile unsigned char*)(a))
#define REG32(a) (*(volatile unsigned int*)(a))

#define CD_INDEX 0x1F801800u
#define CD_CMD 0x1F801801u   /* index 0: command; read: response byte */
#define CD_PARAM 0x1F801802u /* index 0: parameter; index 1: interrupt enable */
#define CD_REQ 0x1F801803u   /* index 0: request; index 1: flag / acknowledge */
#define I_STAT 0x1F801070u
#define DPCR 0x1F8010F0u
#define MADR3 0x1F8010B0u
#define BCR3 0x1F8010B4u
#define CHCR3 0x1F8010B8u

#define CD_JOB 0x801F0000u /* lba, sectors, destination; the first response bytes come back */
#define SPIN_LIMIT 20000000

static unsigned char bcd(unsigned v) {
    return (unsigned char)(((v / 10) << 4) | (v % 10));
}

static int first_response;

/* Waits for the CD-ROM line in I_STAT, takes the interrupt type and the first response byte
   from the controller and acknowledges both. Returns the type, or -1 when nothing came. */
static int wait_irq(void) {
    int spins = 0;
    while (!(REG32(I_STAT) & 4u))
        if (++spins > SPIN_LIMIT) return -1;
    REG8(CD_INDEX) = 1;
    int type = REG8(CD_REQ) & 7;
    first_response = REG8(CD_CMD);
    REG8(CD_REQ) = 0x1F;
    REG32(I_STAT) = ~4u;
    REG8(CD_INDEX) = 0;
    return type;
}

/* Issues a command and checks that its first answer has the expected type; returns the first
   response byte (the status), or -1. */
static int command(unsigned char cmd, const unsigned char* params, int count, int want) {
    REG8(CD_INDEX) = 0;
    for (int i = 0; i < count; i++)
        REG8(CD_PARAM) = params[i];
    REG8(CD_CMD) = cmd;
    if (wait_irq() != want) return -1;
    return first_response;
}

int main(void) {
    volatile unsigned int* job = (volatile unsigned int*)CD_JOB;
    const unsigned lba = job[0], sectors = job[1], dest = job[2];

    const unsigned char mode = 0x80;
    if (command(0x0E, &mode, 1, 3) < 0) return -1;

    const unsigned a = lba + 150;
    const unsigned char loc[3] = {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)};
    if (command(0x02, loc, 3, 3) < 0) return -2;
    if (command(0x15, 0, 0, 3) < 0) return -3;
    if (wait_irq() != 2) return -4;
    const int stat = command(0x06, 0, 0, 3);
    if (stat < 0) return -5;
    job[3] = (unsigned)stat;

    REG32(DPCR) = REG32(DPCR) | 0x8000u; /* channel 3 on */
    for (unsigned s = 0; s < sectors; s++) {
        if (wait_irq() != 1) return -100 - (int)s;
        REG8(CD_REQ) = 0x80; /* the sector to the data FIFO */
        REG32(MADR3) = dest + s * 2048u;
        REG32(BCR3) = 0x00010200u; /* one block of 512 words */
        REG32(CHCR3) = 0x11000000u;
        int spins = 0;
        while (REG32(CHCR3) & 0x01000000u)
            if (++spins > SPIN_LIMIT) return -200 - (int)s;
        REG8(CD_REQ) = 0x00;
    }

    if (command(0x09, 0, 0, 3) < 0) return -6;
    if (wait_irq() != 2) return -7;
    return (int)sectors;
}
