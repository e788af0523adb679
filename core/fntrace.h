#pragma once
/* The dispatcher's hook at every dispatch: mod and translation hooks, rings of recent dispatches
   and of stack switches, game-start detection, and an optional full function-entry trace armed
   for chosen addresses or for all of them. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_DISP_TAIL_SIZE = 128,
    PSX_SPDOM_RING_SIZE = 512,
    PSX_FNTRACE_RING_SIZE = 4194304,
    PSX_FNTRACE_MAX_ARMED = 32,
    PSX_SPDOM_MIN_JUMP = 0x10000, /* a stack pointer change this large is a switch of stacks */
};

typedef struct PsxDispTailEntry {
    uint64_t cycle;
    uint32_t target;
    uint32_t ra;
    uint32_t sp;
} PsxDispTailEntry;

typedef struct PsxSpdomEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t prev_sp;
    uint32_t new_sp;
    uint32_t target;
    uint32_t ra;
    uint32_t tcb; /* 0 without a PCB */
    uint32_t frame;
} PsxSpdomEntry;

/* Nine words, in this order. */
typedef struct PsxFntraceEntry {
    uint32_t frame;
    uint32_t target;
    uint32_t ra;
    uint32_t a0, a1, a2, a3;
    uint32_t s3;
    uint32_t sp;
} PsxFntraceEntry;

typedef struct FntraceState {
    PsxDispTailEntry disp_tail[PSX_DISP_TAIL_SIZE]; /* index = sequence & 0x7F */
    uint64_t disp_tail_seq;
    PsxSpdomEntry spdom_ring[PSX_SPDOM_RING_SIZE]; /* index = sequence & 0x1FF */
    uint64_t spdom_seq;
    /* Null until made, so a run that never traces neither holds nor scans its 150 MB. */
    PsxFntraceEntry* ring;
    uint64_t seq;
    /* PSX_FNTRACE_ALL, -1 until read at the first dispatch. */
    int32_t all_env;
    /* Set at the first dispatch below physical 0x40; the instruction logs stop from then on. */
    int insn_log_frozen;
} FntraceState;
FntraceState* fntrace_state(void);

void fntrace_record(CPUState* cpu, uint32_t target);

/* 0: unknown, the game never counts as started. */
void fntrace_set_game_range(uint32_t entry);
int fntrace_is_game_started(void);
/* The first instruction of the program the BIOS is to start from the disc (0: none expected),
   and whether a dispatch has reached it since (or a savestate load resumed a machine past the
   boot): a run that ends before it ends without the disc's program having started. */
void fntrace_set_boot_entry(uint32_t entry);
int fntrace_boot_entry_reached(void);
void fntrace_mark_boot_entry_reached(void);
void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t target);
void fntrace_mark_game_started(CPUState* cpu);

/* 0xFFFFFFFF traces every dispatch; 0 clears every armed address and the trace-all flag. */
void fntrace_arm(uint32_t address);
void fntrace_arm_clear(void);
uint32_t fntrace_arm_count(void);
uint32_t fntrace_arm_get(uint32_t index); /* 0 past the count */
void fntrace_clear(void);
void fntrace_ring_reserve(void);
uint32_t fntrace_ring_capacity(void);
/* A power of two from 16 up; drops the ring. */
void fntrace_ring_set_capacity(uint32_t entries);
/* Addresses (0x hex, leading-0 octal, decimal) or "all", separated by blanks, commas or
   semicolons. */
void fntrace_arm_from_env(const char* variable);

/* No game code image exists in this build. */
int psx_game_address_in_text(uint32_t address);
int psx_game_text_native_ok(uint32_t address);
int psx_game_text_native_ok_full(void);

/* For the parity trace. */
uint32_t parity_host_frame(void);
uint64_t parity_host_cycle(void);
uint32_t parity_rw_cb(CPUState* cpu, uint32_t address);

#ifdef __cplusplus
}
#endif
