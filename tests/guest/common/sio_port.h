/* The SIO port's registers and one byte exchange the way low-level console code makes it: the
   byte goes out through JOY_DATA, and an acknowledged byte is followed by interrupt 7, which is
   waited for in I_STAT (line 7 unmasked in I_MASK) and acknowledged in I_STAT and JOY_CTRL. */
#ifndef GUEST_SIO_PORT_H
#define GUEST_SIO_PORT_H

#define JOY_DATA (*(volatile unsigned char*)0x1F801040u)
#define JOY_STAT (*(volatile unsigned short*)0x1F801044u)
#define JOY_MODE (*(volatile unsigned short*)0x1F801048u)
#define JOY_CTRL (*(volatile unsigned short*)0x1F80104Au)
#define JOY_BAUD (*(volatile unsigned short*)0x1F80104Eu)
#define I_STAT (*(volatile unsigned int*)0x1F801070u)
#define I_MASK (*(volatile unsigned int*)0x1F801074u)

#define LINE7 0x80u
#define SPIN_LIMIT 100000

/* Counts the interrupts an exchange waited for, when set. */
static volatile unsigned int* sio_acks_seen;

/* Sends one byte and returns the answer, or -1 when no answer came, -2 when an expected
   interrupt 7 did not. */
static int xfer(unsigned char byte, int acknowledged) {
    int n = 0;
    JOY_DATA = byte;
    while (!(JOY_STAT & 0x0002u))
        if (++n > SPIN_LIMIT) return -1;
    int answer = JOY_DATA;
    if (acknowledged) {
        n = 0;
        while (!(I_STAT & LINE7))
            if (++n > SPIN_LIMIT) return -2;
        I_STAT = ~LINE7;
        JOY_CTRL = JOY_CTRL | 0x0010u;
        if (sio_acks_seen) (*sio_acks_seen)++;
    }
    return answer;
}

#endif
