/* The program the test BIOS boots: work whose results a test can check (a CRC of a buffer, a
   sort), kernel calls through the call vectors, a second thread, and the timer interrupt. */
#include "testbios.h"

#define EXE __attribute__((section(".exe.text")))
#define EXE_DATA __attribute__((section(".exe.data")))

extern void* k_memcpy(void* dst, const void* src, uint32_t n);
extern uint32_t k_open_thread(uint32_t pc, uint32_t sp, uint32_t gp);
extern int k_change_thread(uint32_t handle);
extern uint32_t k_change_clear_rcnt(uint32_t t, uint32_t flag);

static uint32_t s_main_handle EXE_DATA = 0xFF000000u;
static volatile uint32_t s_thread_runs EXE_DATA = 0;

static volatile uint32_t* const kOut = (volatile uint32_t*)TESTBIOS_RESULTS;

EXE static uint32_t crc32_of(const uint8_t* p, uint32_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int b = 0; b < 8; b++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

EXE static void insertion_sort(int32_t* v, int n) {
    for (int i = 1; i < n; i++) {
        int32_t x = v[i];
        int j = i - 1;
        while (j >= 0 && v[j] > x) {
            v[j + 1] = v[j];
            j--;
        }
        v[j + 1] = x;
    }
}

/* Runs twice: once to its ChangeThread back to the main thread, once more to its end, which
   hands control back to the thread that last switched to it. */
EXE static void worker(void) {
    s_thread_runs += 1;
    kOut[0x30] = 0x7EAD0000u | s_thread_runs;
    k_change_thread(s_main_handle);
    s_thread_runs += 1;
    kOut[0x31] = 0x7EAD0000u | s_thread_runs;
}

EXE int exe_main(void) {
    /* Interpreted code: ADD and SUB that overflow raise the exception and write nothing; one
       that does not overflow writes as usual. First, so that the saved state of the threads'
       last exceptions does not depend on it. */
    uint32_t kept = TESTBIOS_OVERFLOW_KEPT;
    __asm__ volatile("add %0, %1, %2" : "+r"(kept) : "r"(0x40000000u), "r"(0x40000000u));
    kOut[0x20] = kept;
    kept = TESTBIOS_OVERFLOW_KEPT;
    __asm__ volatile("sub %0, %1, %2" : "+r"(kept) : "r"(0x80000000u), "r"(1u));
    kOut[0x21] = kept;
    __asm__ volatile("add %0, %1, %2" : "+r"(kept) : "r"(0x3FFFFFFFu), "r"(0x40000000u));
    kOut[0x22] = kept;

    uint8_t buffer[256];
    for (uint32_t i = 0; i < sizeof buffer; i++)
        buffer[i] = (uint8_t)(i * 7 + 3);
    kOut[0] = crc32_of(buffer, sizeof buffer);

    int32_t values[16];
    uint32_t seed = 12345;
    for (int i = 0; i < 16; i++) {
        seed = seed * 1103515245u + 12345u;
        values[i] = (int32_t)(seed >> 8) - 0x400000;
    }
    insertion_sort(values, 16);
    k_memcpy((void*)&kOut[8], values, sizeof values);

    kOut[1] = k_change_clear_rcnt(1, 7);
    kOut[2] = k_change_clear_rcnt(1, 9);

    uint32_t handle = k_open_thread((uint32_t)worker, 0x801E0000u, 0);
    kOut[3] = handle;
    kOut[4] = (uint32_t)k_change_thread(handle);
    kOut[5] = (uint32_t)k_change_thread(handle);
    kOut[6] = s_thread_runs;

    /* Wait for the timer, with a bound so a broken interrupt path ends the run. */
    volatile uint32_t* ticks = (volatile uint32_t*)TESTBIOS_TICKS;
    uint32_t spins = 0;
    while (*ticks < 2 && spins < 2000000)
        spins++;
    kOut[7] = *ticks >= 2;
    extern uint32_t demo_run(void);
    demo_run();
    kOut[0x3F] = TESTBIOS_DONE;
    return 0x1234;
}
