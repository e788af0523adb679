#pragma once
/* What the machine tells the layers above it, and asks of them, without including them: the
   savestate layer serves its requests at interrupt check points and captures the boot image when
   the game's code starts; the mod runtime sees every dispatch, vertical blank and VRAM upload; the
   memory-card unstick pumps at each vertical blank. Each layer installs its row when it
   first has work (a request queued, a capture armed, a plan loaded), so a run that never uses one
   calls only the entries here, which do nothing and report nothing active. */
#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxStateHooks {
    /* At an interrupt check point: serves pending save, load, rewind and self-check requests;
       pc is where execution resumes. A load does not return. */
    void (*check_point_poll)(CPUState* cpu, uint32_t pc);
    /* Nonzero while a rollback (self-check or netplay) may restore the machine under a handler. */
    int (*rollback_on)(void);
    /* A resume address for a null one, when a rollback can give it (1), else 0. */
    int (*recover_null_pc)(CPUState* cpu, uint32_t* out_pc);
    /* The game's own code has just started. */
    void (*game_started)(CPUState* cpu);
    /* Nonzero while netplay runs: the GPU then defers its present. */
    int (*netplay_on)(void);
} PsxStateHooks;

typedef struct PsxModHooks {
    /* Every dispatch target, first thing: the boot plan applies at the executable's entry. */
    void (*plan_on_dispatch)(uint32_t target);
    /* Every dispatch, after the dispatch rings: the text translator's capture and passes. */
    void (*text_on_dispatch)(CPUState* cpu, uint32_t target);
    /* Once per vertical blank, from the GPU, before its interrupt: the plugins' turn. */
    void (*on_vblank)(void);
    /* A CPU-to-VRAM upload of the rectangle just finished. */
    void (*vram_upload)(int x, int y, int w, int h);
} PsxModHooks;

typedef struct PsxInputHooks {
    /* Once per vertical blank, from the GPU, after the mods' turn: a stuck card transfer nudged. */
    void (*vblank_pump)(void);
} PsxInputHooks;

typedef struct PsxLayerHooks {
    PsxStateHooks state;
    PsxModHooks mods;
    PsxInputHooks input;
} PsxLayerHooks;

extern PsxLayerHooks g_layer_hooks;

/* Installs a row (NULL: the entries that do nothing). */
void psx_state_hooks_install(const PsxStateHooks* hooks);
void psx_mod_hooks_install(const PsxModHooks* hooks);
void psx_input_hooks_install(const PsxInputHooks* hooks);

#ifdef __cplusplus
}
#endif
