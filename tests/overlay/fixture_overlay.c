/* A native overlay library for the loader's tests. Macros choose what it exports:
   FIX_FUNCS   a list of X(KSEG0 address in upper-case hex) naming its generated functions
   FIX_ABI     the interface version it reports (default the runtime's)
   FIX_PAIR    its pair id (no overlay_pair_id export without it)
   FIX_NO_INIT, FIX_NO_FLUSH, FIX_NO_ABI  leave that export out
   FIX_CYCLES  cycles each function charges through the runtime's clock slot
   FIX_HOOK    every function first calls fixture_hook (set by the test) with its address
   FIX_V0      every function returns this value in v0, retires no load and leaves `pc` at its
               return address, as a leaf function without loads does
   FIX_CONT    every function has one continuation label, this many bytes past its entry: entered
               with `pc` there it records the address in fixture_entered_pc and runs; entered at
               any other nonzero `pc` it reports the bad entry and returns at once */
#include "overlay/overlay_abi.h"
#if defined(FIX_V0) || defined(FIX_CONT)
#include "core/cpu/cpu_state.h"
#endif

#ifndef FIX_ABI
#define FIX_ABI OVERLAY_ABI_VERSION
#endif
#ifndef FIX_CYCLES
#define FIX_CYCLES 0
#endif

static OverlayRuntimeCallbacks* s_cb;

#ifndef FIX_NO_ABI
int overlay_abi(void) {
    return FIX_ABI;
}
#endif
#ifdef FIX_PAIR
uint64_t overlay_pair_id(void) {
    return FIX_PAIR;
}
#endif
#ifndef FIX_NO_INIT
void overlay_init(OverlayRuntimeCallbacks* cb) {
    s_cb = cb;
}
#endif
#ifndef FIX_NO_FLUSH
void overlay_flush_cycles(void) {}
#endif

int fixture_helper_data = 7;

#ifdef FIX_HOOK
void (*fixture_hook)(struct CPUState*, uint32_t);
#define FIX_CALL_HOOK(cpu, a)                                                                      \
    if (fixture_hook) fixture_hook(cpu, a)
#else
#define FIX_CALL_HOOK(cpu, a) (void)cpu
#endif
#ifdef FIX_V0
#define FIX_SET_RESULT(cpu)                                                                        \
    cpu->gpr[2] = FIX_V0;                                                                          \
    cpu->ld_last_reg = PSX_LD_NO_REG;                                                              \
    cpu->pc = cpu->gpr[31]
#else
#define FIX_SET_RESULT(cpu) (void)cpu
#endif

#ifdef FIX_CONT
uint32_t fixture_entered_pc;
#define FIX_ENTER(cpu, a)                                                                          \
    if (cpu->pc != 0) {                                                                            \
        if (cpu->pc != (a) + FIX_CONT) {                                                           \
            s_cb->native_bad_entry(cpu, (a)&0x1FFFFFFFu, cpu->pc);                                 \
            return;                                                                                \
        }                                                                                          \
        fixture_entered_pc = cpu->pc;                                                              \
        cpu->pc = 0;                                                                               \
    }
#else
#define FIX_ENTER(cpu, a) (void)cpu
#endif

#define X(a)                                                                                       \
    void func_##a(struct CPUState* cpu) {                                                          \
        FIX_ENTER(cpu, 0x##a##u);                                                                  \
        FIX_CALL_HOOK(cpu, 0x##a##u);                                                              \
        FIX_SET_RESULT(cpu);                                                                       \
        if (s_cb && FIX_CYCLES) s_cb->advance_cycles(FIX_CYCLES);                                  \
    }
#ifdef FIX_FUNCS
FIX_FUNCS
#endif
