/* Runs a child through the kernel's Exec (A0h 43h), as a program that loads another executable
   does: the child's header parameters name its entry, its BSS (which Exec clears) and its own
   stack; the child records what it was given and returns, and Exec returns 1 with the parent's
   stack and frame pointers back. Results go to the words just above the kernel's initial stack
   pointer, which a run's exit trace shows. */
#include <stdint.h>

#define RESULTS ((volatile uint32_t*)0x801FFF00u)
#define DONE 0xE8ECu

/* The parameters of a PS-X EXE header, then where Exec keeps the caller's registers. */
typedef struct ExecParams {
    uint32_t pc0, gp0, t_addr, t_size, d_addr, d_size, b_addr, b_size, s_addr, s_size;
    uint32_t saved_sp, saved_fp, saved_gp, saved_ra, saved_s0;
} ExecParams;

extern int exec(ExecParams* params, int argc, const char** argv);
__asm__(".set push\n.set noreorder\n"
        "exec: li $t2, 0xA0\n jr $t2\n li $t1, 0x43\n"
        ".set pop\n");

static uint32_t s_child_bss[16];
static uint32_t s_child_stack[64];
static volatile uint32_t s_argc, s_argv_ok, s_bss_clear, s_sp_in_stack;

static int child(int argc, const char** argv) {
    uint32_t sp;
    __asm__ volatile("move %0, $sp" : "=r"(sp));
    s_argc = (uint32_t)argc;
    s_argv_ok = argc == 2 && argv[0][0] == 'A' && argv[1][0] == 'B';
    uint32_t clear = 1;
    for (int i = 0; i < 16; i++)
        clear &= s_child_bss[i] == 0;
    s_bss_clear = clear;
    s_sp_in_stack = sp > (uint32_t)s_child_stack && sp <= (uint32_t)&s_child_stack[64];
    return 0;
}

int main(void) {
    static const char* const argv[2] = {"A", "B"};
    static ExecParams params;
    for (int i = 0; i < 16; i++)
        s_child_bss[i] = 0xAAAAAAAAu;
    params.pc0 = (uint32_t)&child;
    __asm__("move %0, $gp" : "=r"(params.gp0));
    params.b_addr = (uint32_t)s_child_bss;
    params.b_size = sizeof s_child_bss;
    params.s_addr = (uint32_t)s_child_stack;
    params.s_size = sizeof s_child_stack;

    uint32_t sp_before, sp_after;
    __asm__ volatile("move %0, $sp" : "=r"(sp_before));
    const int returned = exec(&params, 2, (const char**)argv);
    __asm__ volatile("move %0, $sp" : "=r"(sp_after));

    RESULTS[0] = (uint32_t)returned;
    RESULTS[1] = s_argc;
    RESULTS[2] = s_argv_ok;
    RESULTS[3] = s_bss_clear;
    RESULTS[4] = s_sp_in_stack;
    RESULTS[5] = sp_after == sp_before;
    RESULTS[6] = DONE;
    return 0;
}
