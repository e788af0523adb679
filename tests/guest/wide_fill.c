/* A disc's program that shows a picture once it starts, as a game does: the GPU set up for a
   320 x 240 display and the whole display filled with one colour on every frame, for as long as
   it runs. Frames are counted on the vertical blank's interrupt flag with interrupts off, so
   the kernel's handler never takes it first. */
typedef unsigned int uint32_t;

#define REG(a) (*(volatile uint32_t*)(a))
#define GP0 REG(0x1F801810)
#define GP1 REG(0x1F801814)
#define I_STAT REG(0x1F801070)

static void interrupts_off(void) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n\tnop" ::"r"(sr & ~1u));
}

static void wait_vblank(void) {
    I_STAT = ~1u;
    while ((I_STAT & 1u) == 0) {
    }
}

int main(void) {
    interrupts_off();
    GP1 = 0x00000000u; /* reset */
    GP1 = 0x06C60260u; /* horizontal range 0x260..0xC60 */
    GP1 = 0x07040010u; /* vertical range 16..256 */
    GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000u; /* the display shows VRAM from (0, 0) */
    GP0 = 0xE1000400u; /* drawing into the displayed area allowed */
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | 319u | (239u << 10);
    GP0 = 0xE5000000u;
    GP1 = 0x03000000u; /* display on */
    for (;;) {
        GP0 = 0x0200C0A0u; /* fill with a light green */
        GP0 = 0;
        GP0 = (240u << 16) | 320u;
        wait_vblank();
    }
}
