/* A program that takes its interrupts itself, as homebrew SDKs do: it gives the kernel a jump
   buffer through HookEntryInt (B0h 19h), tells the kernel to leave it the vertical blank and
   root counter 2 (ChangeClearRCnt (3, 0) and (2, 0), C0h 0Ah), and its handler, entered
   through that buffer after the kernel's own handling, acknowledges I_STAT and DICR and leaves by
   ReturnFromException (B0h 17h). The kernel's pad driver (InitPAD, StartPAD) reads the pads on the
   same vertical blanks. The main loop starts an ordering-table clear (DMA channel 6) on every
   vertical blank it sees, until RUN_VBLANKS have been counted, asks the drive for its status and
   waits for the answer's interrupt, then runs a register-heavy loop
   while interrupts keep coming. The counts and the loop's result are left in the words just above
   the kernel's initial stack pointer, which a run's exit trace shows. */
#include <stdint.h>

#define I_STAT (*(volatile uint32_t*)0x1F801070u)
#define I_MASK (*(volatile uint32_t*)0x1F801074u)
#define DPCR (*(volatile uint32_t*)0x1F8010F0u)
#define DICR (*(volatile uint32_t*)0x1F8010F4u)
#define MADR6 (*(volatile uint32_t*)0x1F8010E0u)
#define BCR6 (*(volatile uint32_t*)0x1F8010E4u)
#define CHCR6 (*(volatile uint32_t*)0x1F8010E8u)
#define CD_INDEX (*(volatile uint8_t*)0x1F801800u)
#define CD_REG1 (*(volatile uint8_t*)0x1F801801u)
#define CD_REG2 (*(volatile uint8_t*)0x1F801802u)
#define CD_REG3 (*(volatile uint8_t*)0x1F801803u)
#define T2_MODE (*(volatile uint32_t*)0x1F801124u)
#define T2_TARGET (*(volatile uint32_t*)0x1F801128u)
#define KERNEL_TICKS (*(volatile uint32_t*)0x800001F0u)   /* the kernel's own counts: its */
#define KERNEL_VBLANKS (*(volatile uint32_t*)0x800001F4u) /* root counter 2, vertical blanks */

#define RESULTS ((volatile uint32_t*)0x801FFF00u)
#define RUN_VBLANKS 30u
#define MIX_TURNS 200000u
#define DONE 0x4B1Du
#define OT_LEN 64u

/* ra, sp, fp, s0..s7, gp: what the kernel loads to enter the handler. */
typedef struct JumpBuffer {
    uint32_t ra, sp, fp, s[8], gp;
} JumpBuffer;

extern void hook_entry_int(const JumpBuffer* jb);
extern void reset_entry_int(void);
extern void return_from_exception(void);
extern uint32_t change_clear_rcnt(uint32_t counter, uint32_t flag);
extern void init_pad(uint8_t* buf1, uint32_t size1, uint8_t* buf2, uint32_t size2);
extern void start_pad(void);
extern void stop_pad(void);
__asm__(".set push\n.set noreorder\n"
        "init_pad: li $t2, 0xB0\n jr $t2\n li $t1, 0x12\n"
        "start_pad: li $t2, 0xB0\n jr $t2\n li $t1, 0x13\n"
        "stop_pad: li $t2, 0xB0\n jr $t2\n li $t1, 0x14\n"
        "hook_entry_int: li $t2, 0xB0\n jr $t2\n li $t1, 0x19\n"
        "reset_entry_int: li $t2, 0xB0\n jr $t2\n li $t1, 0x18\n"
        "return_from_exception: li $t2, 0xB0\n jr $t2\n li $t1, 0x17\n"
        "change_clear_rcnt: li $t2, 0xC0\n jr $t2\n li $t1, 0x0A\n"
        ".set pop\n");

static volatile uint32_t s_vblanks, s_dma_done, s_timer2, s_other;
static volatile uint32_t s_cd_irqs, s_cd_answer; /* the last: its flags, then its first byte */
static uint32_t s_isr_stack[256];
static uint32_t s_ot[OT_LEN];
static JumpBuffer s_jb;
static uint8_t s_pads[2][34];

static void isr(void) {
    for (uint32_t pending; (pending = I_STAT & I_MASK) != 0;) {
        /* One line at a time: clearing all at once could lose one raised meanwhile. */
        for (uint32_t bit = 0; bit < 11; ++bit) {
            const uint32_t mask = 1u << bit;
            if (!(pending & mask)) continue;
            I_STAT = ~mask;
            if (bit == 0) {
                s_vblanks++;
            } else if (bit == 3) {
                for (uint32_t d = DICR; d & 0x7F000000u; d = DICR) {
                    /* Flags clear by writing 1; the enables are kept. */
                    DICR = (d & 0x00FFFFFFu) | (d & 0x7F000000u);
                    for (uint32_t f = d & 0x7F000000u; f; f &= f - 1)
                        s_dma_done++;
                }
            } else if (bit == 2) {
                /* The drive's answer: its interrupt flags, the first response byte, then
                   acknowledged in the drive. */
                CD_INDEX = 1;
                const uint32_t flags = CD_REG3 & 7u;
                s_cd_answer = flags << 8 | CD_REG1;
                CD_REG3 = 0x1F;
                s_cd_irqs++;
            } else if (bit == 6) {
                s_timer2++;
            } else {
                s_other++;
            }
        }
    }
    return_from_exception();
}

static void start_ot_clear(void) {
    MADR6 = (uint32_t)&s_ot[OT_LEN - 1];
    BCR6 = OT_LEN;
    CHCR6 = 0x11000002u;
}

/* Keeps values in registers across many interrupts: a handler that lost one changes the result.
   The same mix is computed by the test. */
static uint32_t mix(void) {
    uint32_t a = 1, b = 0x9E3779B9u, c = 7;
    for (uint32_t i = 0; i < MIX_TURNS; ++i) {
        a = a * 1664525u + 1013904223u;
        b ^= a >> 7;
        c += (b * 31u) ^ i;
    }
    return a ^ b ^ c;
}

int main(void) {
    /* What the kernel left running: nothing should interrupt a program it did not ask for. */
    const uint32_t at_start = (I_MASK & 0x40u) | (T2_MODE & 0x70u) << 8;
    s_jb.ra = (uint32_t)&isr;
    s_jb.sp = (uint32_t)&s_isr_stack[252];
    __asm__("move %0, $gp" : "=r"(s_jb.gp));
    const uint32_t kernel_before = KERNEL_VBLANKS;

    hook_entry_int(&s_jb);
    init_pad(s_pads[0], sizeof s_pads[0], s_pads[1], sizeof s_pads[1]);
    start_pad();
    const uint32_t old_clear = change_clear_rcnt(3, 0);
    const uint32_t old_clear2 = change_clear_rcnt(2, 0);
    const uint32_t ticks_before = KERNEL_TICKS;
    const uint32_t old_mask = I_MASK;
    DPCR |= 0x08000000u;             /* channel 6 on */
    DICR = 0x00800000u | (1u << 22); /* its interrupt and the master enable */
    I_STAT = ~9u;
    T2_TARGET = 0x2000u;
    T2_MODE = (1u << 3) | (1u << 4) | (1u << 6); /* reset and interrupt at target, repeatedly */
    I_MASK = 0x49u;                              /* vertical blank, DMA and root counter 2 */

    uint32_t started = 0, seen = 0;
    for (uint32_t guard = 10000000u; s_vblanks < RUN_VBLANKS && guard; --guard) {
        if (s_vblanks != seen) {
            seen = s_vblanks;
            start_ot_clear();
            started++;
        }
    }
    const uint32_t vblanks = s_vblanks;
    for (uint32_t guard = 1000000u; s_dma_done < started && guard; --guard) {
    }

    /* A drive command answered by its interrupt: Getstat. */
    CD_INDEX = 1;
    CD_REG3 = 0x1F; /* earlier flags acknowledged */
    CD_REG2 = 0x1F; /* every answer interrupts */
    I_STAT = ~4u;
    I_MASK |= 4u;
    CD_INDEX = 0;
    CD_REG1 = 0x01;
    for (uint32_t guard = 4000000u; !s_cd_irqs && guard; --guard) {
    }
    const uint32_t mixed = mix();
    const uint32_t ticks = KERNEL_TICKS - ticks_before;

    I_MASK = old_mask;
    T2_MODE = 0;
    DICR = 0;
    change_clear_rcnt(3, old_clear);
    change_clear_rcnt(2, old_clear2);
    reset_entry_int();
    stop_pad();

    RESULTS[0] = vblanks;
    RESULTS[1] = started;
    RESULTS[2] = s_dma_done;
    RESULTS[3] = KERNEL_VBLANKS - kernel_before;
    RESULTS[4] = mixed;
    RESULTS[5] = s_other;
    RESULTS[6] = s_timer2;
    RESULTS[7] = ticks;
    RESULTS[8] =
        s_pads[0][0] | s_pads[0][1] << 8 | s_pads[0][2] << 16 | (uint32_t)s_pads[0][3] << 24;
    RESULTS[9] = s_pads[1][0];
    RESULTS[10] = at_start;
    RESULTS[11] = s_cd_irqs;
    RESULTS[12] = s_cd_answer;
    RESULTS[13] = DONE;
    return 0;
}
