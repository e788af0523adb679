#pragma once
/* How one launcher run ends. The frame loop, the launcher's entry point and the host all speak
 * these values; the numbers from kLauncherPlay on are what `recomp_launcher_run_window` returns. */

#ifdef __cplusplus
extern "C" {
#endif

typedef enum LauncherResult {
    kLauncherRunning = -1, /* the player has not decided yet (the model only) */
    kLauncherPlay = 0,     /* settings and media path written back */
    kLauncherClosed = 1,   /* window closed, quit or a scripted end: nothing written */
    kLauncherNoWindow = 2, /* no window could be made: nothing written; the host treats any
                            * value it does not know the same way */
    kLauncherRelaunch = 3, /* a finished rebuild: settings and media path written back */
} LauncherResult;

#ifdef __cplusplus
}
#endif
