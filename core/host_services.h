#pragma once
/* What the machine's layers ask of the program that hosts them, as one table the program fills as
   it loads: the on-screen display the presenters draw and the savestate panels label, the results
   the savestate layer reports, the native-wide switch, and the host figures the debug server
   reports. The layers below the program call these entries instead of including it; until the
   program installs its table every entry does nothing, refuses, or reports nothing. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The host's own keyboard shortcuts. */
enum HostKeyAction {
    HOST_KEY_FULLSCREEN = 0,
    HOST_KEY_TURBO = 1,
    HOST_KEY_VOLUME_UP = 2,
    HOST_KEY_VOLUME_DOWN = 3,
    HOST_KEY_DISPLAY_PERF = 4,
    HOST_KEY_REWIND = 5,
    HOST_KEY_SAVE_STATE_MENU = 6,
    HOST_KEY_SETTINGS_MENU = 7,
    HOST_KEY_ACTION_COUNT = 8,
};

/* The on-screen display drawn over the game picture (main thread). */
typedef struct PsxHostOsd {
    /* A toast for ms milliseconds (<= 0: the default); null or empty text changes nothing. */
    void (*push)(const char* text, int ms);
    /* 1 while something must be drawn this frame, or once more after something disappeared. */
    int (*needs_present)(void);
    /* The toast's (else the status line's) and the volume bar's 0xAARRGGBB images: 0 and null,
       0, 0 when not shown; valid until the next call. */
    int (*image)(void** pixels, int* width, int* height);
    int (*volume_image)(void** pixels, int* width, int* height);
    /* The rewind browser's and the savestate menu's images, the same way, and how far the
       browser has slid in (0 hidden, 1 all shown). */
    int (*rewind_image)(void** pixels, int* width, int* height);
    double (*rewind_slide)(void);
    int (*menu_image)(void** pixels, int* width, int* height);
    /* A presenter presented: the request to clear a vanished element is done. */
    void (*present_done)(void);
    /* The display text of a HostKeyAction's first binding, cut to the buffer (empty: none). */
    const char* (*key_label)(int action, char* buffer, size_t size);
} PsxHostOsd;

/* What the savestate layer reports, at the safe point on the main thread. */
typedef struct PsxHostSavestate {
    /* The result of a requested save (is_load 0) or load of slot 0..11. */
    void (*result)(int is_load, int slot, int ok);
    /* A slot or rewind load was applied: presentation, pacing and audio start over. */
    void (*loaded)(void);
    /* A rollback snapshot was applied: the same, but a running movie keeps its pacing. */
    void (*rollback_snapshot_loaded)(void);
} PsxHostSavestate;

/* Widescreen settings the debug server reads and sets. (The trusted plugins that choose the
   frontend's settings are part of the program and call its `psx_mod_set_` entry points.) */
typedef struct PsxHostModSettings {
    /* The native-wide switch; setting it recomputes the widescreen projection. */
    void (*set_native_wide)(int on);
    int (*native_wide)(void);
} PsxHostModSettings;

/* Host figures and switches the debug server reports and sets. */
typedef struct PsxHostDiagnostics {
    /* The audio device's figures; 1 when a device (and in ring mode the ring) is there. */
    int (*audio_out_stats)(double* fill_ms, double* target_ms, uint64_t* underruns,
                           uint64_t* overflows, double* correction, int* legacy, int* host_rate);
    /* The movie-skip settings of the running game (null pointers are skipped). */
    void (*fmv_config)(int32_t* auto_skip_fmv, uint32_t* total_table, uint32_t* movie_id,
                       uint32_t* no_xa_hold, const char** config_path);
    /* Fast loading: set 0 or 1 changes the switch (anything else leaves it); returns the switch
       and the frames it ran at its pacing. */
    int (*turbo_loads)(int set, uint64_t* frames);
    /* The fast-load audio sink: the same, with whether it is routing now and the SPU frames it
       discarded. */
    int (*turbo_audio_sink)(int set, int* active, uint64_t* discarded_frames);
} PsxHostDiagnostics;

typedef struct PsxHostServices {
    PsxHostOsd osd;
    PsxHostSavestate savestate;
    PsxHostModSettings mods;
    PsxHostDiagnostics diagnostics;
} PsxHostServices;

/* Installs the program's table (NULL: the entries that do nothing). */
void psx_host_services_install(const PsxHostServices* services);

#ifdef __cplusplus
/* The installed table; it changes only through the install. Always the same object, so a caller
   may keep the reference. A reference return is C++ only, so this one has C++ linkage. */
extern "C++" const PsxHostServices& psx_host_services(void) __attribute__((const));
#endif

#ifdef __cplusplus
}
#endif
