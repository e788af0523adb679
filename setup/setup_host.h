#pragma once
/* What the program's start asks of the setup host: the hand-over to a built product
 * executable, the setup hooks for the launcher, the relaunch after a rebuild, and the boot
 * timing marks. */
#include "setup/launcher_c_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The game's fixed description of its project: fourteen texts, any of which may be null or
 * empty to take the generic value. cmake_target and exe_basename are required: without them
 * the setup host does nothing. */
typedef struct CodegenHostConfig {
    const char* game_title;
    const char* root_env_var;
    const char* build_dir_env_var;
    const char* force_setup_env_var;
    const char* cli_rel_path;
    const char* root_marker;
    const char* config_rel_path;
    const char* sources_sentinel;
    const char* build_dir_name;
    const char* cmake_target;
    const char* exe_basename;
    const char* help_direct;
    const char* help_deferred;
    const char* help_manual;
} CodegenHostConfig;

/* This game's record. */
extern const CodegenHostConfig kCodegenConfig;

/* Starts the project's built product executable and ends the process when one exists (and is
 * not this executable); otherwise returns. */
void psx_game_codegen_forward_if_built(int argc, char** argv);
/* Adds this game's setup hooks and texts to the launcher's configuration. Returns 1 when the
 * generated sources are present. */
int psx_game_codegen_setup_apply(RecompLauncherCConfig* launcher_config);
/* Writes the cached paths and starts the rebuilt program; returns only when that failed. */
void psx_game_codegen_relaunch_or_exit(const char* disc_path);

/* With PSX_LAUNCHER_BOOT_TIMING or ZOR_BOOT_TIMING set (and not "0"), prints the time since
 * the previous and the first mark with the label to standard error. */
void launcher_boot_timing_mark(const char* label);

/* The same for any record. */
void corvane_codegen_host_forward_if_built(const CodegenHostConfig* config, int argc, char** argv);
void corvane_codegen_host_apply(RecompLauncherCConfig* launcher_config,
                                const CodegenHostConfig* config);
int corvane_codegen_host_sources_missing(const CodegenHostConfig* config);
void corvane_codegen_host_relaunch_or_exit(const CodegenHostConfig* config, const char* disc_path);

#ifdef __cplusplus
}
#endif
