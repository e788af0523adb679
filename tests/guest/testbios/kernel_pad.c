/* The kernel's pad driver (InitPAD, StartPAD, StopPAD: B0h 12h to 14h): once started, every
   vertical blank the kernel takes reads the pad in each port into the program's buffers, as the
   console's kernel does: byte 0 is 0x00 when a pad answered and 0xFF when none did, byte 1 the
   pad's id, then the pad's data (the button bits first, 1 for released). */
#include "testbios.h"

#define JOY_DATA (*(volatile uint8_t*)0x1F801040u)
#define JOY_STAT (*(volatile uint16_t*)0x1F801044u)
#define JOY_MODE (*(volatile uint16_t*)0x1F801048u)
#define JOY_CTRL (*(volatile uint16_t*)0x1F80104Au)
#define JOY_BAUD (*(volatile uint16_t*)0x1F80104Eu)

#define SPIN_LIMIT 2000u

static uint8_t* g_pad_buf[2];
static uint32_t g_pad_size[2];
static uint32_t g_pad_started;

/* One byte out and its answer in; -1 when none came. */
static int pad_byte(uint32_t out) {
    uint32_t spins = 0;
    while (!(JOY_STAT & 1u))
        if (++spins > SPIN_LIMIT) return -1;
    JOY_DATA = (uint8_t)out;
    spins = 0;
    while (!(JOY_STAT & 2u))
        if (++spins > SPIN_LIMIT) return -1;
    return JOY_DATA;
}

static void pad_read(uint32_t port, uint8_t* buf, uint32_t size) {
    if (!buf || size < 2) return;
    JOY_MODE = 0x000D;
    JOY_BAUD = 0x0088;
    JOY_CTRL = (uint16_t)(0x0003u | (port << 13)); /* transmit, select the port */
    pad_byte(0x01);
    const int id = pad_byte(0x42);
    const int ready = pad_byte(0x00);
    if (id < 0 || id == 0xFF || ready != 0x5A) {
        JOY_CTRL = 0;
        buf[0] = 0xFF;
        return;
    }
    /* The id's low nibble is the number of half-words that follow. */
    uint32_t n = (id & 0x0Fu) * 2u;
    if (n == 0) n = 32;
    uint32_t at = 2;
    for (uint32_t i = 0; i < n; i++) {
        const int b = pad_byte(0x00);
        if (at < size) buf[at++] = (uint8_t)(b < 0 ? 0xFF : b);
    }
    JOY_CTRL = 0;
    buf[0] = 0x00;
    buf[1] = (uint8_t)id;
}

uint32_t kl_init_pad(uint8_t* buf1, uint32_t size1, uint8_t* buf2, uint32_t size2) {
    g_pad_buf[0] = buf1;
    g_pad_buf[1] = buf2;
    g_pad_size[0] = size1;
    g_pad_size[1] = size2;
    for (uint32_t p = 0; p < 2; p++)
        for (uint32_t i = 0; g_pad_buf[p] && i < g_pad_size[p]; i++)
            g_pad_buf[p][i] = 0xFF;
    return 1;
}

uint32_t kl_start_pad(void) {
    g_pad_started = 1;
    *(volatile uint32_t*)0x1F801074u |= 1u; /* the vertical blank drives it */
    return 1;
}

uint32_t kl_stop_pad(void) {
    g_pad_started = 0;
    return 1;
}

/* From the exception handler while a vertical blank is pending. */
void pad_vblank(void) {
    if (!g_pad_started) return;
    for (uint32_t p = 0; p < 2; p++)
        pad_read(p, g_pad_buf[p], g_pad_size[p]);
}
