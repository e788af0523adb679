/* Saves the same eight frames as card_saver, then never returns: interrupts off and masked, a
   loop that waits for nothing. A host test knows the guest is in that loop once the card file on
   disk holds the eighth frame. */
#define main card_saver_main
#include "card_saver.c"
#undef main

int main(void) {
    unsigned sr;
    card_saver_main();
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr & ~1u));
    I_MASK = 0;
    for (;;)
        __asm__ volatile("");
    return 0;
}
