/* A program that hangs for good inside its own interrupt handler, as a game's CD-ROM handler does
   when it waits for an answer that never comes: it takes its interrupts through the kernel's hook
   (HookEntryInt, B0h 19h), leaves the vertical blank to itself (ChangeClearRCnt (3, 0), C0h 0Ah)
   and enables that line; its handler marks that it was entered and then waits for a word nobody
   writes. While a handler runs no further vertical blank is taken, so the machine makes no more
   frames, yet the handler's loop keeps running. The marks are in the words just above the
   kernel's initial stack pointer. */
#include <stdint.h>

#define I_STAT (*(volatile uint32_t*)0x1F801070u)
#define I_MASK (*(volatile uint32_t*)0x1F801074u)
#define RESULTS ((volatile uint32_t*)0x801FFF00u)
#define STARTED 0x57A27u
#define HUNG 0x4A96u

typedef struct JumpBuffer {
    uint32_t ra, sp, fp, s[8], gp;
} JumpBuffer;

extern void hook_entry_int(const JumpBuffer* jb);
extern uint32_t change_clear_rcnt(uint32_t counter, uint32_t flag);
__asm__(".set push\n.set noreorder\n"
        "hook_entry_int: li $t2, 0xB0\n jr $t2\n li $t1, 0x19\n"
        "change_clear_rcnt: li $t2, 0xC0\n jr $t2\n li $t1, 0x0A\n"
        ".set pop\n");

static volatile uint32_t s_never;
static uint32_t s_isr_stack[256];
static JumpBuffer s_jb;

static void isr(void) {
    RESULTS[1] = HUNG;
    while (!s_never)
        RESULTS[2]++;
}

int main(void) {
    s_jb.ra = (uint32_t)&isr;
    s_jb.sp = (uint32_t)&s_isr_stack[252];
    __asm__("move %0, $gp" : "=r"(s_jb.gp));
    hook_entry_int(&s_jb);
    change_clear_rcnt(3, 0);
    I_STAT = ~1u;
    I_MASK = 1u; /* the vertical blank */
    RESULTS[0] = STARTED;
    for (;;) {
    }
    return 0;
}
