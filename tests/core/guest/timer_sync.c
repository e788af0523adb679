/* Reads the root counters as a game pacing itself by the beam does: the dot clock over 64 lines
   in every horizontal resolution of both video standards, timer 0 in each horizontal-blank sync
   mode at known points of a line, and timer 1 (counting lines) in each vertical-blank sync mode at
   known lines of two frames. Timer 2, free on the system clock, is the stopwatch; the vertical
   blank is found by polling its interrupt flag with every interrupt masked. The values go to the
   words just above the kernel's initial stack pointer, which the program's exit trace shows (24
   of them, so values are halfwords and line counts bytes). */
typedef unsigned int uint32_t;
typedef unsigned short uint16_t;

#define REG(a) (*(volatile uint32_t*)(a))
#define COUNT(t) REG(0x1F801100u + 0x10u * (t))
#define MODE(t) REG(0x1F801104u + 0x10u * (t))
#define GP1 REG(0x1F801814u)
#define I_STAT REG(0x1F801070u)
#define I_MASK REG(0x1F801074u)

#define OUT ((volatile uint16_t*)0x801FFF00u)
#define DONE 0x7135u

/* The display ranges the console resets to, set again so the blanks are known: 2,560 video
   cycles of each line shown, lines 16 .. 255 of a frame shown. */
#define H_RANGE (0x260u | (0x260u + 2560u) << 12)
#define V_RANGE (16u | 256u << 10)

/* NTSC line length in CPU cycles (the frame's 564,480 over 263 lines), rounded down. */
#define LINE 2146u
#define HBLANK 536u /* 853 of 3,413 video cycles */

static int s_out, s_bytes;

static void put(uint32_t v) {
    OUT[s_out++] = (uint16_t)v;
}

static void put_byte(uint32_t v) {
    if (s_bytes++ & 1)
        OUT[s_out++] |= (uint16_t)((v & 0xFFu) << 8);
    else
        OUT[s_out] = (uint16_t)(v & 0xFFu);
}

static void display(uint32_t mode) {
    GP1 = 0x06000000u | H_RANGE;
    GP1 = 0x07000000u | V_RANGE;
    GP1 = 0x08000000u | mode;
}

/* Waits for the next line start, seen as timer 1 (counting lines) moving on. */
static void next_line(void) {
    uint32_t c = COUNT(1);
    while (COUNT(1) == c) {
    }
}

static void wait_stopwatch(uint32_t from, uint32_t ticks) {
    while (((COUNT(2) - from) & 0xFFFFu) < ticks) {
    }
}

static void next_vblank(void) {
    I_STAT = ~1u;
    while (!(I_STAT & 1u)) {
    }
}

int main(void) {
    /* GP1(08) mode bits of 256, 320, 368, 512 and 640 pixels a line; bit 3 is PAL. */
    static const uint32_t widths[5] = {0x00, 0x01, 0x40, 0x02, 0x03};
    /* Timer 0 samples, in CPU cycles after the line start: the middle of the shown part of the
       line, the middle of the next line's blank, and the shown part two lines on. */
    static const uint32_t at[3] = {1341u, LINE + 268u, 2u * LINE + 1341u};
    /* Timer 1 samples, in halves of a line after the vertical blank starts. */
    static const uint32_t first[3] = {21u, 81u, 401u}, second[2] = {11u, 61u};
    uint32_t s, i, m;
    s_out = 0;
    s_bytes = 0;
    I_MASK = 0;

    /* Dots over 64 lines: timer 0 on the dot clock, timer 1 on the horizontal blank. */
    for (s = 0; s < 2; s++)
        for (i = 0; i < 5; i++) {
            display(widths[i] | s << 3);
            MODE(1) = 0x100u;
            MODE(0) = 0x100u;
            next_line();
            uint32_t a = COUNT(0), start = COUNT(1);
            while (((COUNT(1) - start) & 0xFFFFu) < 64u) {
            }
            put(COUNT(0) - a);
        }

    /* Timer 0 against the horizontal blank, in NTSC at 320 pixels: system clock, then dots. */
    display(0x01);
    MODE(1) = 0x100u;
    for (s = 0; s < 2; s++)
        for (m = 0; m < 4; m++) {
            MODE(2) = 0;
            next_line();
            uint32_t from = COUNT(2);
            MODE(0) = s << 8 | m << 1 | 1u;
            for (i = 0; i < 3; i++) {
                wait_stopwatch(from, at[i]);
                put(COUNT(0));
            }
        }

    /* Timer 1 counting lines against the vertical blank; the stopwatch counts eighths. Counts
       stay below 256 and go two to a halfword. */
    for (m = 0; m < 4; m++) {
        next_vblank();
        MODE(2) = 0x200u;
        MODE(1) = 0x100u | m << 1 | 1u;
        for (i = 0; i < 3; i++) {
            wait_stopwatch(0, first[i] * LINE / 16u);
            put_byte(COUNT(1));
        }
        next_vblank();
        MODE(2) = 0x200u;
        for (i = 0; i < 2; i++) {
            wait_stopwatch(0, second[i] * LINE / 16u);
            put_byte(COUNT(1));
        }
    }
    put(DONE);
    return s_out;
}
