/* Code that changes under the interpreter: copied into place and run, rewritten in place,
   overwritten by DMA channel 6, and rewritten ahead of itself while it runs. Every call must see
   the code as it is in RAM at that moment. Returns the sum of the results, or a negative code
   naming the first call that saw stale code. */
#define GUEST_READ(a) (*(volatile unsigned int*)(a))
#define GUEST_WRITE(a, v) (*(volatile unsigned int*)(a) = (v))

#define DPCR 0x1F8010F0u
#define DICR 0x1F8010F4u
#define MADR6 0x1F8010E0u
#define BCR6 0x1F8010E4u
#define CHCR6 0x1F8010E8u

/* The ordering-table clear writes (address - 4) into the word at CODE_A: at this physical address
   that word decodes as AND v0, zero, s3 (v0 = 0); the list end lands on the unused word before. */
#define CODE_A 0x80131028u
#define CODE_B 0x80132000u

#define ADDIU_V0(imm) (0x24020000u | (imm))
#define JR_RA 0x03E00008u
#define NOP 0u
#define SW_A1_12_A0 0xAC85000Cu

typedef int (*Fn0)(void);
typedef int (*Fn2)(unsigned int, unsigned int);

static int call_a(void) {
    return ((Fn0)CODE_A)();
}

int main(void) {
    int sum = 0, i;

    /* Copied into place, then run often enough to be decoded once and reused. */
    GUEST_WRITE(CODE_A - 4, NOP);
    GUEST_WRITE(CODE_A, ADDIU_V0(5));
    GUEST_WRITE(CODE_A + 4, JR_RA);
    GUEST_WRITE(CODE_A + 8, NOP);
    for (i = 0; i < 20; i++) {
        if (call_a() != 5) return -1;
        sum += 5;
    }

    /* Rewritten in place by a store. */
    GUEST_WRITE(CODE_A, ADDIU_V0(7));
    for (i = 0; i < 5; i++) {
        if (call_a() != 7) return -2;
        sum += 7;
    }

    /* Overwritten by DMA: two ordering-table entries ending at CODE_A. */
    GUEST_WRITE(DPCR, GUEST_READ(DPCR) | 0x08000000u);
    GUEST_WRITE(MADR6, CODE_A);
    GUEST_WRITE(BCR6, 2);
    GUEST_WRITE(CHCR6, 0x11000002u);
    while (GUEST_READ(CHCR6) & 0x01000000u) {
    }
    if (GUEST_READ(CODE_A) != ((CODE_A - 4) & 0x00FFFFFFu)) return -3;
    for (i = 0; i < 5; i++) {
        if (call_a() != 0) return -4;
        sum += 1;
    }

    /* Rewritten ahead of itself: the store changes the instruction two words later in the same
       straight line, which must run as stored. */
    GUEST_WRITE(CODE_B, SW_A1_12_A0);
    GUEST_WRITE(CODE_B + 4, NOP);
    GUEST_WRITE(CODE_B + 8, NOP);
    GUEST_WRITE(CODE_B + 12, ADDIU_V0(1));
    GUEST_WRITE(CODE_B + 16, JR_RA);
    GUEST_WRITE(CODE_B + 20, NOP);
    for (i = 0; i < 10; i++) {
        const int want = 9 + (i & 3);
        if (((Fn2)CODE_B)(CODE_B, ADDIU_V0(want)) != want) return -5 - 10 * i;
        sum += want;
    }
    return sum;
}
