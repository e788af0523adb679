/* Runs every GTE command once, in a fixed order, on a fixed starting bank, and records the
   whole register bank after each command. A host test runs the same commands through direct
   calls and expects the same banks. */
#include "gte_sequence.h"

/* COP2 register moves need the register number inside the instruction. */
#define MTC2(value, reg) __asm__ volatile("mtc2 %0, $" #reg : : "r"(value))
#define CTC2(value, reg) __asm__ volatile("ctc2 %0, $" #reg : : "r"(value))
#define MFC2(dest, reg) __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(dest))
#define CFC2(dest, reg) __asm__ volatile("cfc2 %0, $" #reg "\n\tnop" : "=r"(dest))
/* COP2 command: opcode 0x12 with the CO bit, the command in the low 25 bits. */
#define GTE_CMD(cmd) __asm__ volatile(".word 0x4A000000 | (" #cmd ")" ::: "memory")

#define REGS(X)                                                                                  \
    X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16)  \
    X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31)

unsigned gte_sequence_out[GTE_SEQUENCE_STEPS][64];
unsigned gte_sequence_swc2_word;

static void load_bank(const unsigned* in) {
#define LOAD_CTRL(n) CTC2(in[32 + n], n);
    REGS(LOAD_CTRL)
#define LOAD_DATA(n) MTC2(in[n], n);
    REGS(LOAD_DATA)
}

static void save_bank(unsigned* out) {
#define SAVE_DATA(n) MFC2(out[n], n);
    REGS(SAVE_DATA)
#define SAVE_CTRL(n) CFC2(out[32 + n], n);
    REGS(SAVE_CTRL)
}

int main(void) {
    load_bank(gte_sequence_in);
    int step = 0;
#define STEP(cmd)                                                                                \
    GTE_CMD(cmd);                                                                                \
    save_bank(gte_sequence_out[step++]);
    GTE_SEQUENCE_COMMANDS(STEP)
    /* LWC2 into VXY0 and SWC2 of SXY2 go through memory. */
    __asm__ volatile("lwc2 $0, 0(%0)" : : "r"(&gte_sequence_in[12]) : "memory");
    GTE_CMD(0x00080001);
    __asm__ volatile("swc2 $14, 0(%0)" : : "r"(&gte_sequence_swc2_word) : "memory");
    save_bank(gte_sequence_out[step++]);
    return step;
}
