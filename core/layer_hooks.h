#pragma once
/* What the machine tells the layers above it, and asks of them, without including them: the
   savestate layer serves its requests at interrupt check points and captures the boot image when
   the game's code starts; the mod runtime sees every dispatch, vertical blank and VRAM upload; the
   memory-card unstick pumps at each vertical blank; the debug server serves its requests at the
   machine's poll points. Each layer installs its row when it
   first has work (a request queued, a capture armed, a plan loaded), so a run that never uses one
   calls only the entries here, which do nothing and report nothing active. */
#include <stdbool.h>
#include <stdint.h>

#include "core/cpu/cpu_state.h"
#include "core/overlay_link.h"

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
    /* Nonzero while netplay runs: the GPU then defers its present, the pads keep the session's
       samples and the GL back end keeps its CPU-side copy of VRAM. */
    int (*netplay_on)(void);
    /* Nonzero while netplay replays frames it predicted: the overlay loader loads nothing. */
    int (*netplay_resimulating)(void);
    /* Nonzero while netplay's CD-ROM bisect mode runs (the controller logs its commands), and
       the session's simulation tick the log lines carry. */
    int (*netplay_cd_bisect)(void);
    uint32_t (*netplay_sim_tick)(void);
    /* The self-check's scripted pad 0: 1 with the button word in *out while it drives the pads. */
    int (*pad_mash_override)(uint16_t* out);
    /* One pad sample (slot 0..7) as the host wrote it into the pads: the self-check records it. */
    void (*note_pad)(int32_t slot, uint16_t buttons, const uint8_t sticks[4], bool analog);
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

/* The native overlay loader and the data-shard recorder. */
typedef struct PsxOverlayHooks {
    /* Guest code in RAM was overwritten (the loader's verdicts may be stale). */
    void (*note_code_write)(void);
    /* A store into RAM while native overlay code may run from it. */
    void (*active_write_check)(uint32_t ram_offset, uint32_t length);
    /* RAM came back from a savestate: the loader validates its regions again. */
    void (*resync_after_restore)(void);
    /* Before a longjmp to the exception entry whose setjmp epoch this is. */
    void (*escape_fixup)(uint64_t epoch);
    /* Before a longjmp to the scheduler. */
    void (*scheduler_escape_fixup)(void);
    /* 1 while a shadow verification run is active (a guest thread switch must be abandoned). */
    int (*thread_switch_bail)(void);
    /* Before a DMA transfer overwrites RAM that may hold executed code. */
    void (*before_dma)(uint32_t ram_offset, uint32_t length);
    /* After a completed DMA load; bytes point at RAM at ram_offset. */
    void (*on_dma)(uint32_t ram_offset, uint32_t length, const uint8_t* bytes);
    /* 1 when a native overlay function may exist for this word-aligned main-RAM address. */
    int (*is_candidate)(uint32_t address);
    /* Nonzero when a native overlay function ran for the target; `pc` then says where to go. */
    int (*dispatch)(CPUState* cpu, uint32_t target);
    /* A JAL/JALR from interpreted code, entered with `pc` = 0: nonzero when native code made the
       call (`pc` 0 for a normal return, else where the callee escaped to). */
    int (*call_native)(CPUState* cpu, uint32_t target);
    /* The fingerprint log of dispatched calls: whether it records, the registers it starts from,
       and one record. */
    int (*fp_enabled)(void);
    void (*regs_snap)(OverlayRegsSnapshot* out, const CPUState* cpu);
    void (*fp_log)(uint32_t address, const OverlayRegsSnapshot* snapshot, CPUState* cpu,
                   int native);
    /* Accesses and events reported while a data-shard capture records (g_ds_recording). */
    void (*ds_read)(uint32_t address, uint32_t length);
    void (*ds_write)(uint32_t address, uint32_t length);
    void (*ds_dma_write)(void);
    void (*ds_thread_switch)(void);
    /* The overlay whose native load is in progress, 0 when none (stamped on event records). */
    uint32_t (*load_in_progress)(void);
} PsxOverlayHooks;

/* The debug server's meeting points on the emulation thread. */
typedef struct PsxDebugHooks {
    /* Runs a request the server's I/O thread handed over, if any. */
    void (*poll)(void);
    /* Run-control pause point. */
    void (*wait_if_paused)(void);
    /* The CPU record the debug layer was given at start-up, null until then. */
    CPUState* (*cpu)(void);
    /* Writes the last-run report with this reason. */
    void (*last_run_report)(const char* reason);
} PsxDebugHooks;

typedef struct PsxLayerHooks {
    PsxStateHooks state;
    PsxModHooks mods;
    PsxInputHooks input;
    PsxOverlayHooks overlay;
    PsxDebugHooks debug;
} PsxLayerHooks;

extern PsxLayerHooks g_layer_hooks;

/* Installs a row (NULL: the entries that do nothing). */
void psx_state_hooks_install(const PsxStateHooks* hooks);
void psx_mod_hooks_install(const PsxModHooks* hooks);
void psx_input_hooks_install(const PsxInputHooks* hooks);
void psx_overlay_hooks_install(const PsxOverlayHooks* hooks);
void psx_debug_hooks_install(const PsxDebugHooks* hooks);

#ifdef __cplusplus
}
#endif
