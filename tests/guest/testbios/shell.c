/* The shell: code the kernel copies from ROM to RAM and runs before the EXE, as the console's
   boot menu is. It calls back into the kernel through the A0h vector. */
#include "testbios.h"

#define SHELL __attribute__((section(".shell.text")))

extern void* s_memset(void* dst, int value, uint32_t n);

SHELL uint32_t shell_main(uint32_t seed) {
    volatile uint32_t* const out = (volatile uint32_t*)TESTBIOS_SHELL_RESULTS;
    uint32_t h = seed;
    for (uint32_t i = 0; i < 64; i++)
        h = h * 33u + i;
    s_memset((void*)&out[1], 0x5A, 8);
    out[0] = h;
    /* Compiled code: ADD and ADDI that overflow raise the exception and write nothing. */
    uint32_t kept = TESTBIOS_OVERFLOW_KEPT;
    __asm__ volatile("add %0, %1, %2" : "+r"(kept) : "r"(0x7FFFFFFFu), "r"(1u));
    out[4] = kept;
    kept = TESTBIOS_OVERFLOW_KEPT;
    __asm__ volatile("addi %0, %1, -1" : "+r"(kept) : "r"(0x80000000u));
    out[5] = kept;
    extern void s_load_delay(volatile uint32_t * results);
    s_load_delay(&out[8]);
    return h ^ 0x5E11u;
}
