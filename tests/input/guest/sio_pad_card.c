/* Reads pad 1 and writes one memory-card frame on port 1 the way low-level console code does:
   a byte at a time through JOY_DATA, each acknowledged byte followed by interrupt 7, which the
   program waits for in I_STAT (line 7 unmasked in I_MASK) and then acknowledges in I_STAT and
   in JOY_CTRL. Returns 0, or a negative code naming the first thing that went wrong; what it
   read and sent is left at SIO_RESULT, above the program and below its stack. */
#include "sio_port.h"

#define CARD_FRAME 0x41u /* block 1, frame 1 */

struct SioResult {
    unsigned int pad_id;
    unsigned int buttons;
    unsigned int card_flag;
    unsigned int card_end;
    unsigned int interrupts;
    unsigned char frame[128];
};
#define SIO_RESULT 0x80120000u
#define sio_result (*(volatile struct SioResult*)SIO_RESULT)

static int pad_read(void) {
    static const unsigned char cmd[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    int a[5];
    int i;
    JOY_CTRL = 0x1003u; /* port 1 selected, transmit and acknowledge interrupt enabled */
    for (i = 0; i < 5; i++) {
        a[i] = xfer(cmd[i], i < 4);
        if (a[i] < 0) return -100 + a[i] - 10 * i;
    }
    JOY_CTRL = 0;
    if (a[2] != 0x5A) return -200;
    sio_result.pad_id = (unsigned)a[1];
    sio_result.buttons = (unsigned)a[3] | (unsigned)a[4] << 8;
    return 0;
}

static int card_write(void) {
    unsigned char chk = 0 ^ CARD_FRAME;
    int i, a;
    for (i = 0; i < 128; i++) {
        sio_result.frame[i] = (unsigned char)(i * 5 ^ 0xA5);
        chk ^= sio_result.frame[i];
    }
    JOY_CTRL = 0x1003u;
    if ((a = xfer(0x81, 1)) != 0xFF) return -300 + a;
    if ((a = xfer('W', 1)) < 0) return -400 + a;
    sio_result.card_flag = (unsigned)a;
    if (xfer(0x00, 1) != 0x5A || xfer(0x00, 1) != 0x5D) return -500;
    if (xfer(0x00, 1) != 0x00 || xfer(CARD_FRAME, 1) != 0x00) return -600;
    for (i = 0; i < 128; i++) {
        a = xfer(sio_result.frame[i], 1);
        if (a != (i == 0 ? (int)CARD_FRAME : 0)) return -700 - i;
    }
    if (xfer(chk, 1) != 0x00 || xfer(0, 1) != 0x5C || xfer(0, 1) != 0x5D) return -900;
    a = xfer(0, 0);
    JOY_CTRL = 0;
    sio_result.card_end = (unsigned)a;
    return a == 'G' ? 0 : -1000;
}

int main(void) {
    int rc;
    sio_result.interrupts = 0;
    sio_acks_seen = &sio_result.interrupts;
    I_MASK = I_MASK | LINE7;
    JOY_CTRL = 0x0040u; /* reset the port */
    JOY_MODE = 0x000Du;
    JOY_BAUD = 0x0088u;
    if ((rc = pad_read()) != 0) return rc;
    return card_write();
}
