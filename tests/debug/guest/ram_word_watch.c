// Word stores around one game's watched RAM word (0x80079D44): its neighbours in the same page,
// the word itself through KSEG0 and through a RAM mirror, a halfword store into it, then a
// marker the host polls for while the program spins.
#include <stdint.h>

#define WATCHED ((volatile uint32_t*)0x80079D44u)
#define WATCHED_MIRROR ((volatile uint32_t*)0x80279D44u) /* the second 2 MiB mirror */
#define DONE ((volatile uint32_t*)0x801FFF00u)

int main(void) {
    WATCHED[-1] = 0x1111u; /* the word before */
    for (uint32_t v = 1; v <= 3; ++v)
        WATCHED[0] = 0xA0u + v;
    WATCHED[1] = 0x2222u; /* the word after */
    ((volatile uint16_t*)WATCHED)[0] = 0x5555u;
    WATCHED_MIRROR[0] = 0xB0u;
    WATCHED[-1024] = 0x3333u; /* another word of the page */
    *DONE = 0xD0E;
    for (;;) {
    }
    return 0;
}
