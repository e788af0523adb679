#pragma once
/* What the program's start asks of the setup host: the hand-over to a built product
 * executable, the relaunch after a rebuild, and the boot timing marks. */

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the project's built product executable and ends the process when one exists;
 * otherwise returns. */
void psx_game_codegen_forward_if_built(int argc, char** argv);
/* Writes the cached paths and starts the rebuilt program; returns only when that failed. */
void psx_game_codegen_relaunch_or_exit(const char* disc_path);
/* With PSX_LAUNCHER_BOOT_TIMING or ZOR_BOOT_TIMING set (and not "0"), prints the time since
 * the previous and the first mark with the label to standard error. */
void launcher_boot_timing_mark(const char* label);

#ifdef __cplusplus
}
#endif
