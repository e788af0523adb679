/* Draws semi-transparent raw textured rectangles over a grey fill, as a game does, and reads the
   pixels back through GPUREAD: row 0 without the set-mask setting, row 1 with it. Texels: red
   with bit 15 (blended), green without (opaque), blue with, red without. The four words read go
   to the words just above the kernel's initial stack pointer, which a run's exit trace shows. */
typedef unsigned int uint32_t;

#define REG(a) (*(volatile uint32_t*)(a))
#define GP0 REG(0x1F801810u)
#define GPUREAD REG(0x1F801810u)
#define GP1 REG(0x1F801814u)
#define GPUSTAT REG(0x1F801814u)
#define SHOWN ((volatile uint32_t*)0x801FFF00u)

static void wait_idle(void) {
    while (!(GPUSTAT & (1u << 26))) {
    }
}

int main(void) {
    wait_idle();
    GP0 = 0xE1000000u | 8u | 1u << 5 | 2u << 7; /* page at x 512, B+F, 15-bit texels */
    GP0 = 0xE3000000u;                            /* drawing area from (0, 0) */
    GP0 = 0xE4000000u | 1023u | 511u << 10;       /* to (1023, 511) */
    GP0 = 0xE5000000u;                            /* no offset */
    GP0 = 0xE6000000u;                            /* no set mask, no check */
    GP0 = 0xA0000000u;                            /* four texels to (512, 0) */
    GP0 = 512u;
    GP0 = 1u << 16 | 4u;
    GP0 = 0x03E0u << 16 | 0x801Fu;
    GP0 = 0x001Fu << 16 | 0xFC00u;
    GP0 = 0x02404040u; /* grey (8, 8, 8) over (0, 0) 16 x 16 */
    GP0 = 0;
    GP0 = 16u << 16 | 16u;
    for (uint32_t row = 0; row < 2; row++) {
        wait_idle();
        GP0 = 0xE6000000u | row; /* row 1 sets bit 15 on every pixel drawn */
        GP0 = 0x67808080u;       /* raw, semi-transparent, variable size */
        GP0 = row << 16;
        GP0 = 0;
        GP0 = 1u << 16 | 4u;
    }
    wait_idle();
    GP0 = 0xC0000000u; /* the two rows back to the CPU */
    GP0 = 0;
    GP0 = 2u << 16 | 4u;
    while (!(GPUSTAT & (1u << 27))) {
    }
    for (uint32_t i = 0; i < 4; i++)
        SHOWN[i] = GPUREAD;
    return 0;
}
