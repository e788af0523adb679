/* Saves eight frames to the memory card in port 1 the way low-level console code does, a byte at
   a time through JOY_DATA, polling I_STAT for interrupt 7 after each acknowledged byte (with the
   CPU's interrupts off, so no handler takes the line first). The n-th frame saved (frame 0x41 + n,
   n = 0..7) holds the bytes (n + 1) * 16 + i * 3 for i = 0..127. Returns 0, or a negative code
   naming the first failure. */
#include "sio_port.h"

#define FIRST_FRAME 0x41u
#define FRAMES 8

static int write_frame(unsigned frame, int seed) {
    unsigned char data[128];
    unsigned char chk = (unsigned char)((frame >> 8) ^ (frame & 0xFF));
    int i, a;
    for (i = 0; i < 128; i++) {
        data[i] = (unsigned char)(seed * 16 + i * 3);
        chk ^= data[i];
    }
    JOY_CTRL = 0x1003u;
    if ((a = xfer(0x81, 1)) != 0xFF) return -300 + a;
    if (xfer('W', 1) < 0) return -400;
    if (xfer(0x00, 1) != 0x5A || xfer(0x00, 1) != 0x5D) return -500;
    if (xfer((unsigned char)(frame >> 8), 1) != 0x00) return -600;
    if (xfer((unsigned char)frame, 1) != 0x00) return -610;
    for (i = 0; i < 128; i++)
        if (xfer(data[i], 1) < 0) return -700 - i;
    if (xfer(chk, 1) != 0x00 || xfer(0, 1) != 0x5C || xfer(0, 1) != 0x5D) return -900;
    a = xfer(0, 0);
    JOY_CTRL = 0;
    return a == 'G' ? 0 : -1000 - a;
}

int main(void) {
    unsigned sr, mask;
    int n, rc = 0;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr & ~1u));
    mask = I_MASK;
    I_MASK = mask | LINE7;
    JOY_CTRL = 0x0040u; /* reset the port */
    JOY_MODE = 0x000Du;
    JOY_BAUD = 0x0088u;
    for (n = 0; n < FRAMES && rc == 0; n++)
        rc = write_frame(FIRST_FRAME + (unsigned)n, n + 1);
    I_STAT = ~LINE7;
    I_MASK = mask;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    return rc;
}
