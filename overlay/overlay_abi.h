/*
 * Fixes the version numbers and the pointer table through which compiled guest code reaches the
 * runtime. The runtime fills one table and hands it over; from then on the library calls through
 * its slots, passing the guest CPU state where a slot asks for it. Some slots are data pointers
 * and not functions. Both sides must be built with the same layout, and in C++ a compile-time
 * check ties the table's size to the declared slot count.
 */
#pragma once
/* The interface between the runtime and a native overlay library, shared with the code
   generator that builds the libraries: a library exports overlay_abi (returning
   OVERLAY_ABI_VERSION), overlay_init (given the callback table), overlay_flush_cycles, an optional
   overlay_pair_id and one "func_%08X" per compiled guest function. Native code reads the table
   by position, so the member order is binding. Plain C so that library sources can include it. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Only pointers to it are used here, so the full definition is not needed. In C this line also
   matters for scope: without it, each prototype below would declare a separate struct of its own. */
struct CPUState;

enum {
    OVERLAY_ABI_VERSION = 21,
    OVERLAY_CODEGEN_VERSION = 10,
    /* Slots are numbered from 0, so the last index is 42. Change this together with the table. */
    OVERLAY_CALLBACK_SLOTS = 43,
};
#define OVERLAY_CODEGEN_HASH 0x02D0CDCCu

/* Inserting a member shifts all that follow. One added after slot 3 would move gte_execute to slot
   5, and a library built earlier would call the new member in its place. */
typedef struct OverlayRuntimeCallbacks {
    int (*dispatch_call)(struct CPUState*, uint32_t target, uint32_t return_address);   /* 0 */
    void (*check_interrupts)(struct CPUState*);                                         /* 1 */
    /* Takes the resume address as an argument, which slot 1 does not. */
    void (*check_interrupts_at)(struct CPUState*, uint32_t resume_pc);                  /* 2 */
    void (*advance_cycles)(uint32_t cycles);                                            /* 3 */
    void (*gte_execute)(struct CPUState*, uint32_t command);                            /* 4 */
    int (*syscall)(struct CPUState*);                                                   /* 5 */
    void (*unknown_dispatch)(struct CPUState*, uint32_t target, uint32_t physical);     /* 6 */
    /* Holds its position: removing it would move slot 8 and all later ones down by one. */
    void* reserved;                                                                     /* 7 */
    void (*restore_state_escape)(void);                                                 /* 8 */
    /* Slots 9 to 11 point at variables, so a library must dereference them and not call them. */
    int* call_bail;                                                                     /* 9 */
    uint64_t* bail_first;                                                               /* 10 */
    uint64_t* bail_resolved;                                                            /* 11 */
    int32_t (*ws_backdrop_x)(int32_t x);                                                /* 12 */
    int (*ws_x_margin)(void);                                                           /* 13 */
    void (*ws_sprite_tag)(struct CPUState*);                                            /* 14 */
    int32_t (*ws_backdrop_value)(int32_t, int, int32_t);                                /* 15 */
    void (*native_bad_entry)(struct CPUState*, uint32_t owner_entry, uint32_t pc);      /* 16 */
    /* Slots 17 to 19 have identical signatures, so the compiler would not notice if two of them
       were swapped. */
    uint32_t (*load_word)(struct CPUState*, uint32_t addr, uint32_t rt, uint32_t mask); /* 17 */
    uint32_t (*load_half)(struct CPUState*, uint32_t addr, uint32_t rt, uint32_t mask); /* 18 */
    uint32_t (*load_byte)(struct CPUState*, uint32_t addr, uint32_t rt, uint32_t mask); /* 19 */
    uint32_t (*lwc2_read)(struct CPUState*, uint32_t addr);                             /* 20 */
    void (*icache_fetch)(struct CPUState*, uint32_t pc);                                /* 21 */
    void (*muldiv_set)(struct CPUState*, uint32_t cycles);                              /* 22 */
    void (*muldiv_stall)(struct CPUState*);                                             /* 23 */
    /* The operand is signed here and unsigned in the next slot, so the two are not interchangeable
       for values with the top bit set. */
    uint32_t (*mult_latency_s)(int32_t);                                                /* 24 */
    uint32_t (*mult_latency_u)(uint32_t);                                               /* 25 */
    void (*gte_stall)(struct CPUState*);                                                /* 26 */
    void (*gte_read)(struct CPUState*, uint32_t rt);                                    /* 27 */
    int (*slice_block)(struct CPUState*, uint32_t pc, uint32_t cycles, int force);      /* 28 */
    uint32_t (*gte_read_data)(struct CPUState*, uint32_t reg);                          /* 29 */
    uint32_t (*gte_read_ctrl)(struct CPUState*, uint32_t reg);                          /* 30 */
    void (*gte_write_data)(struct CPUState*, uint32_t reg, uint32_t value);             /* 31 */
    void (*gte_write_ctrl)(struct CPUState*, uint32_t reg, uint32_t value);             /* 32 */
    void (*rfe_mark_escape)(void);                                                      /* 33 */
    int32_t (*ws_player_x_bound)(int32_t);                                              /* 34 */
    void (*gte_precision_store_word)(uint32_t addr, uint32_t reg);                      /* 35 */
    int32_t (*ws_depth_bound)(int32_t);                                                 /* 36 */
    int32_t (*ws_plane_nx)(int32_t);                                                    /* 37 */
    int32_t (*ws_xclip_bound)(int32_t);                                                 /* 38 */
    int32_t (*ws_cull_keep_result)(int32_t computed, int32_t forced);                   /* 39 */
    /* Written over two lines but still a single slot. */
    int32_t (*ws_aspect_cone_result)(uint32_t site, int32_t, uint32_t, int32_t, int32_t,
                                     int32_t); /* 40 */
    int32_t (*ws_angle_widen)(int32_t);        /* 41 */
    /* Untyped, so that this header need not define the hook table; the compiler therefore cannot
       check what is stored here. */
    const void* pgxp_hooks;                    /* 42: five hooks, load store alu muldiv cop2 */
} OverlayRuntimeCallbacks;

#ifdef __cplusplus
/* On a 64-bit host this demands 43 * 8 = 344 bytes. It catches a member added or removed without
   updating the count, but not two members exchanged. */
static_assert(sizeof(OverlayRuntimeCallbacks) == OVERLAY_CALLBACK_SLOTS * sizeof(void*),
              "one pointer-sized slot per callback");
}
#endif
