/* A disc's program that plays its CD audio as a game does: it asks the drive for the disc's
   tracks (GetTN), starts track 2 (Play) and asks where the head is (GetlocP) until the drive
   says track 2, then pauses. What it got stays in the words just above the kernel's initial
   stack pointer, where the program's exit trace shows them. */
#include "testbios/cdboot.c"
#include "cd_response.h"

#define SEEN ((volatile uint32_t*)0x801FFF00u)
#define SEEN_TRACKS (SEEN + 0) /* GetTN: first track << 8 | last track (BCD); 0xFFFF: no answer */
#define SEEN_PLAY (SEEN + 1)   /* Play(2): interrupt << 8 | status byte */
#define SEEN_WHERE (SEEN + 2)  /* GetlocP: track << 8 | index (BCD); 0xFFFF: no answer */
#define SEEN_DONE (SEEN + 3)   /* 0xC0DA when the program got to its end */

int main(void) {
    uint8_t r[16];
    uint32_t got = 0;
    *SEEN_TRACKS = 0xFFFFu;
    *SEEN_WHERE = 0xFFFFu;
    if (cd_ask(0x13, 0, 0, r, sizeof r, &got) == 3 && got >= 3)
        *SEEN_TRACKS = (uint32_t)r[1] << 8 | r[2];
    const uint8_t track = 0x02;
    const uint32_t irq = cd_ask(0x03, &track, 1, r, sizeof r, &got);
    *SEEN_PLAY = irq << 8 | (got >= 1 ? r[0] : 0u);
    if (irq == 3) {
        for (int tries = 0; tries < 64; tries++) {
            if (cd_ask(0x11, 0, 0, r, sizeof r, &got) != 3 || got < 2) continue;
            *SEEN_WHERE = (uint32_t)r[0] << 8 | r[1];
            if (r[0] == 0x02) break;
        }
        cd_pause();
    }
    *SEEN_DONE = 0xC0DAu;
    return 0;
}
