/* The test BIOS kernel: runs from its RAM copy. Installs the exception and call vectors, starts a
   repeating root-counter interrupt, keeps thread control blocks for OpenThread/ChangeThread, and
   runs the shell, then boots the PS-X EXE stored in ROM. */
#include "testbios.h"

/* Thread control block, laid out as the console kernel keeps it: the scheduler of the runtime
   reads the same fields. */
typedef struct Tcb {
    uint32_t status; /* 0x1000 free, 0x4000 in use */
    uint32_t unused;
    uint32_t reg[32]; /* reg[0] unused; k0/k1 not kept */
    uint32_t epc, hi, lo, sr, cause;
    uint32_t pad[9];
} Tcb;

#define TCB_FREE 0x1000u
#define TCB_IN_USE 0x4000u

#define THREADS 4

Tcb g_tcbs[THREADS];
Tcb* g_current_tcb; /* the process control block's one field: the running thread */
uint32_t g_exception_stack[256];

extern void exception_handler(void);
extern void a0_dispatch(void);
extern void b0_dispatch(void);
extern void c0_dispatch(void);
extern int change_thread_syscall(Tcb* tcb);
extern void return_from_exception(void);
/* The pad driver (kernel_pad.c). */
extern uint32_t kl_init_pad(uint8_t* buf1, uint32_t size1, uint8_t* buf2, uint32_t size2);
extern uint32_t kl_start_pad(void);
extern uint32_t kl_stop_pad(void);
extern void pad_vblank(void);

static volatile uint32_t* const kTicks = (volatile uint32_t*)TESTBIOS_TICKS;

static void* memcpy_k(void* dst, const void* src, uint32_t n) {
    uint8_t* d = dst;
    const uint8_t* s = src;
    while (n--)
        *d++ = *s++;
    return dst;
}

static void* memset_k(void* dst, int value, uint32_t n) {
    uint8_t* d = dst;
    while (n--)
        *d++ = (uint8_t)value;
    return dst;
}

static uint32_t open_thread(uint32_t pc, uint32_t sp, uint32_t gp) {
    for (uint32_t n = 1; n < THREADS; n++) {
        Tcb* t = &g_tcbs[n];
        if (t->status != TCB_IN_USE) {
            memset_k(t, 0, sizeof *t);
            t->status = TCB_IN_USE;
            t->epc = pc;
            t->reg[29] = sp;
            t->reg[30] = sp;
            t->reg[28] = gp;
            return 0xFF000000u | n;
        }
    }
    return 0xFFFFFFFFu;
}

static int change_thread(uint32_t handle) {
    uint32_t n = handle & 0xFFFF;
    if ((handle & 0xFF000000u) != 0xFF000000u || n >= THREADS) return 0;
    return change_thread_syscall(&g_tcbs[n]);
}

/* Whether the kernel acknowledges each counter's interrupt itself (counters 0 to 2, then 3 for
   the vertical blank): a program that handles them through its hook turns this off, or the
   kernel would take its interrupts before its handler sees them. */
static uint32_t g_rcnt_clear[4];
static uint32_t change_clear_rcnt(uint32_t t, uint32_t flag) {
    if (t > 3) return 0;
    uint32_t old = g_rcnt_clear[t];
    g_rcnt_clear[t] = flag;
    return old;
}

/* The jump buffer (ra, sp, fp, s0..s7, gp) the exception handler leaves an interrupt through,
   after the kernel's own handling: HookEntryInt sets it, ResetEntryInt clears it. */
static uint32_t g_entry_hook;
static uint32_t hook_entry_int(uint32_t jump_buffer) {
    g_entry_hook = jump_buffer;
    return 0;
}
static uint32_t reset_entry_int(void) {
    g_entry_hook = 0;
    return 0;
}

static uint32_t unimplemented(void) {
    return 0;
}

typedef void (*Routine)(void);
#define R(f) ((Routine)(f))
/* The C library of the A0h table (kernel_libc.c, setjmp and longjmp in kernel_asm.S). */
extern void kl_abs(void), kl_atoi(void), kl_setjmp(void), kl_longjmp(void), kl_strcat(void),
    kl_strncat(void), kl_strcmp(void), kl_strncmp(void), kl_strcpy(void), kl_strncpy(void),
    kl_strlen(void), kl_strchr(void), kl_strrchr(void), kl_strpbrk(void), kl_strspn(void),
    kl_strcspn(void), kl_strstr(void), kl_toupper(void), kl_tolower(void), kl_bcopy(void),
    kl_bzero(void), kl_memcmp(void), kl_memmove(void), kl_memchr(void), kl_rand(void),
    kl_srand(void), kl_qsort(void), kl_bsearch(void), kl_strtoul(void), kl_strtol(void),
    kl_atob(void), kl_strtok(void), kl_strtod(void), kl_atof(void), kl_malloc(void), kl_free(void),
    kl_lsearch(void), kl_calloc(void), kl_realloc(void), kl_InitHeap(void), kl_putchar(void),
    kl_puts(void), kl_printf(void), kl_exec(void);
/* Whole powers of two, so the dispatch's mask keeps every number in its table. */
const Routine a0_table[0x100] = {
    [0 ... 0xFF] = R(unimplemented),
    [0x0B] = kl_atof,
    [0x0C] = kl_strtoul,
    [0x0D] = kl_strtol,
    [0x0E] = kl_abs, /* abs, labs */
    [0x0F] = kl_abs,
    [0x10] = kl_atoi, /* atoi, atol */
    [0x11] = kl_atoi,
    [0x12] = kl_atob,
    [0x13] = kl_setjmp,
    [0x14] = kl_longjmp,
    [0x15] = kl_strcat,
    [0x16] = kl_strncat,
    [0x17] = kl_strcmp,
    [0x18] = kl_strncmp,
    [0x19] = kl_strcpy,
    [0x1A] = kl_strncpy,
    [0x1B] = kl_strlen,
    [0x1C] = kl_strchr, /* index, rindex, strchr, strrchr */
    [0x1D] = kl_strrchr,
    [0x1E] = kl_strchr,
    [0x1F] = kl_strrchr,
    [0x20] = kl_strpbrk,
    [0x21] = kl_strspn,
    [0x22] = kl_strcspn,
    [0x23] = kl_strtok,
    [0x24] = kl_strstr,
    [0x25] = kl_toupper,
    [0x26] = kl_tolower,
    [0x27] = kl_bcopy,
    [0x28] = kl_bzero,
    [0x29] = kl_memcmp, /* bcmp */
    [0x2A] = R(memcpy_k),
    [0x2B] = R(memset_k),
    [0x2C] = kl_memmove,
    [0x2D] = kl_memcmp,
    [0x2E] = kl_memchr,
    [0x2F] = kl_rand,
    [0x30] = kl_srand,
    [0x31] = kl_qsort,
    [0x32] = kl_strtod,
    [0x33] = kl_malloc,
    [0x34] = kl_free,
    [0x35] = kl_lsearch,
    [0x36] = kl_bsearch,
    [0x37] = kl_calloc,
    [0x38] = kl_realloc,
    [0x39] = kl_InitHeap,
    [0x3C] = kl_putchar,
    [0x3E] = kl_puts,
    [0x3F] = kl_printf,
    [0x43] = kl_exec,
};
const Routine c0_table[0x20] = {[0 ... 0x1F] = R(unimplemented), [0x0A] = R(change_clear_rcnt)};
/* The tables themselves, for programs that call through them. */
static const Routine* get_c0_table(void);
static const Routine* get_b0_table(void);
const Routine b0_table[0x80] = {[0 ... 0x7F] = R(unimplemented),
                                [0x0E] = R(open_thread),
                                [0x10] = R(change_thread),
                                [0x12] = R(kl_init_pad),
                                [0x13] = R(kl_start_pad),
                                [0x14] = R(kl_stop_pad),
                                [0x17] = return_from_exception,
                                [0x18] = R(reset_entry_int),
                                [0x19] = R(hook_entry_int),
                                [0x3D] = kl_putchar,
                                [0x3F] = kl_puts,
                                [0x56] = R(get_c0_table),
                                [0x57] = R(get_b0_table)};
static const Routine* get_c0_table(void) {
    return c0_table;
}
static const Routine* get_b0_table(void) {
    return b0_table;
}

/* Returns the jump buffer to leave through (an interrupt with a hook set), else 0: the
   current thread resumes. */
uint32_t exception_dispatch(uint32_t cause) {
    uint32_t code = (cause >> 2) & 31;
    if (code == 0) {
        volatile uint32_t* const i_stat = (volatile uint32_t*)0x1F801070;
        if ((*i_stat & (1u << 6)) && g_rcnt_clear[2]) {
            *i_stat = ~(1u << 6);
            *kTicks += 1;
        }
        if (*i_stat & 1u) pad_vblank();
        if ((*i_stat & 1u) && g_rcnt_clear[3]) {
            *i_stat = ~1u;
            *(volatile uint32_t*)TESTBIOS_VBLANKS += 1;
        }
        return g_entry_hook;
    }
    if (code == 8) {
        Tcb* self = g_current_tcb;
        self->epc += 4;
        if (self->reg[4] == 3) {
            /* ChangeThread: the caller sees 1 when it is resumed. */
            self->reg[2] = 1;
            g_current_tcb = (Tcb*)self->reg[5];
        }
        return 0;
    }
    /* Anything else: note it and step over the faulting instruction. */
    volatile uint32_t* const faults = (volatile uint32_t*)TESTBIOS_FAULTS;
    faults[0] += 1;
    faults[1] |= 1u << code;
    faults[2] = *(const uint32_t*)g_current_tcb->epc;
    g_current_tcb->epc += 4;
    return 0;
}

/* lui reg, hi / addiu reg, reg, lo / jr reg / nop, as the vector holds it. */
static void install_jump(uint32_t at, void (*target)(void), uint32_t reg) {
    volatile uint32_t* p = (volatile uint32_t*)(0x80000000u | at);
    uint32_t address = (uint32_t)target;
    uint32_t lo = address & 0xFFFF;
    uint32_t hi = (address >> 16) + (lo >> 15);
    p[0] = 0x3C000000u | reg << 16 | (hi & 0xFFFF);
    p[1] = 0x24000000u | reg << 21 | reg << 16 | lo;
    p[2] = reg << 21 | 8;
    p[3] = 0;
}

/* FlushCache as a BIOS makes it: with the cache isolated (SR bit 16) stores go to the cache
   and not to RAM, so zeroing every word of the low 4 KiB clears the cache lines and leaves the
   vectors and tables just installed there. Written in assembly so that no spill reaches the
   stack while isolated. */
static void flush_cache(void) {
    __asm__ volatile(".set push\n"
                     ".set noreorder\n"
                     "mfc0  $t0, $12\n"
                     "lui   $t1, 1\n"
                     "or    $t1, $t1, $t0\n"
                     "mtc0  $t1, $12\n"
                     "lui   $t2, 0x8000\n"
                     "ori   $t3, $t2, 0x0F80\n"
                     "1: sw $zero, 0($t2)\n"
                     "addiu $t2, $t2, 4\n"
                     "bne   $t2, $t3, 1b\n"
                     "nop\n"
                     "mtc0  $t0, $12\n"
                     ".set pop\n" ::
                         : "t0", "t1", "t2", "t3", "memory");
}

uint32_t kernel_main(void) {
    extern uint8_t __kbss_start[], __kbss_end[];
    memset_k(__kbss_start, 0, (uint32_t)(__kbss_end - __kbss_start));
    *kTicks = 0;
    *(volatile uint32_t*)TESTBIOS_VBLANKS = 0;
    memset_k((void*)TESTBIOS_FAULTS, 0, 12);
    /* Kernel tables where the console keeps them: the process control block and the TCBs. */
    for (int n = 0; n < THREADS; n++)
        g_tcbs[n].status = TCB_FREE;
    g_tcbs[0].status = TCB_IN_USE;
    g_current_tcb = &g_tcbs[0];
    /* The counters whose interrupts the kernel takes itself: its own counter 2 and the vertical
       blank. */
    g_rcnt_clear[2] = 1;
    g_rcnt_clear[3] = 1;
    *(Tcb***)0x80000108 = &g_current_tcb;
    *(Tcb**)0x80000110 = g_tcbs;
    *(uint32_t*)0x80000114 = sizeof g_tcbs;
    install_jump(0x80, exception_handler, 26);
    install_jump(0xA0, a0_dispatch, 8);
    install_jump(0xB0, b0_dispatch, 8);
    install_jump(0xC0, c0_dispatch, 8);
    flush_cache();

    /* Jumps and branches in delay slots, before any interrupt is enabled. */
    extern uint32_t* kslot_run(uint32_t * log);
    *(uint32_t* volatile*)TESTBIOS_SLOT_LOG_END = kslot_run((uint32_t*)TESTBIOS_SLOT_LOG);

    /* Root counter 2: interrupt on reaching its target, repeatedly. */
    *(volatile uint32_t*)0x1F801128 = 0x2000;
    *(volatile uint32_t*)0x1F801124 = (1u << 3) | (1u << 4) | (1u << 6);
    *(volatile uint32_t*)0x1F801074 = 1u << 6;
    __asm__ volatile("mtc0 %0, $12" ::"r"((1u << 10) | 1u));

    /* The shell: copied from ROM to its RAM home, then run. */
    extern uint8_t __shell_start[], __shell_end[];
    extern uint32_t shell_main(uint32_t seed);
    memcpy_k(__shell_start, (const void*)TESTBIOS_SHELL_ROM,
             (uint32_t)(__shell_end - __shell_start));
    *(volatile uint32_t*)(TESTBIOS_SHELL_RESULTS + 12) = shell_main(0x1234);

    /* A disc in the drive boots in place of the program in ROM. */
    extern int cd_boot(uint32_t * result);
    uint32_t disc_result = 0;
    const int disc = cd_boot(&disc_result);
    if (disc != CD_BOOT_NO_DISC) {
        /* A disc that cannot be started starts nothing else either: the kernel returns, and the
           run ends without the disc's program having run. */
        *(volatile uint32_t*)TESTBIOS_DISC_RESULT = disc_result;
        *(volatile uint32_t*)TESTBIOS_DISC_BOOTED =
            disc == CD_BOOT_STARTED ? TESTBIOS_DONE : TESTBIOS_DISC_REFUSED;
        __asm__ volatile("mtc0 %0, $12" ::"r"(0u));
        *(volatile uint32_t*)0x1F801074 = 0;
        return disc_result;
    }
    /* The PS-X EXE in ROM: header, then its body for t_addr. */
    const uint32_t* header = (const uint32_t*)TESTBIOS_EXE_ROM;
    uint32_t pc0 = header[4], gp0 = header[5], t_addr = header[6], t_size = header[7];
    memcpy_k((void*)t_addr, (const void*)(TESTBIOS_EXE_ROM + 0x800), t_size);
    /* On the stack its header names, as a disc's program starts. */
    extern uint32_t exe_call(uint32_t pc, uint32_t sp, uint32_t gp);
    int result = (int)exe_call(pc0, header[12] + header[13], gp0);

    __asm__ volatile("mtc0 %0, $12" ::"r"(0u));
    *(volatile uint32_t*)0x1F801074 = 0;
    return (uint32_t)result;
}
