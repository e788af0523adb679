/* A compute loop: an LCG xor pass over a 4,096-word buffer that lies right after the loop's own
   code, so that every store lands in the pages that hold code.

   The large test ROM builds it too, as a routine its reset copies to RAM (LCG_MAIN names the
   entry there): its buffer then lives with the data (LCG_BUFFER_IN_DATA), since a store among
   the copied routines would make their RAM copy differ from the ROM and turn native code off. */
#include <stdint.h>

#define LCG_WORDS 4096
#define LCG_PASSES 8

#ifndef LCG_MAIN
#define LCG_MAIN main
#endif

#ifdef LCG_BUFFER_IN_DATA
static uint32_t lcg_buffer[LCG_WORDS];
#else
/* Placed among the code (the layout keeps .text.* together, in order). The assembler takes a
   .text section for code and warns at a data object's flags, so the section is declared with
   code's flags and the compiler's own flags are commented out ('#'); the image is the same. */
static uint32_t lcg_buffer[LCG_WORDS]
    __attribute__((section(".text.zz_lcg_buffer,\"ax\",@progbits #")));
#endif

int LCG_MAIN(void);

static uint32_t lcg_pass(uint32_t x) {
    for (uint32_t i = 0; i < LCG_WORDS; i++) {
        x = x * 1664525u + 1013904223u;
        lcg_buffer[i] ^= x;
    }
    return x;
}

int LCG_MAIN(void) {
    uint32_t x = 1;
    for (int p = 0; p < LCG_PASSES; p++)
        x = lcg_pass(x);
    uint32_t sum = x;
    for (uint32_t i = 0; i < LCG_WORDS; i++)
        sum += lcg_buffer[i] * (i | 1);
    return (int)sum;
}
