// The deferred rebuild and the relaunch after it. Not available yet: the hooks refuse with a
// message and the relaunch returns, so the caller ends the process by itself.
#include "setup/setup_host_internal.h"

#include <cstdio>

namespace {

int refuse(char* output_path, size_t output_size, char* error, size_t error_size) {
    if (output_path != nullptr && output_size > 0) output_path[0] = '\0';
    if (error != nullptr && error_size > 0)
        std::snprintf(error, error_size, "Rebuilding is not available in this build.");
    return 0;
}

} // namespace

int host_rebuild_game(const char* input_path, char* output_path, size_t output_size, char* error,
                      size_t error_size, RecompLauncherCProgressFn progress, void* progress_user) {
    (void)input_path;
    (void)progress;
    (void)progress_user;
    return refuse(output_path, output_size, error, error_size);
}

int host_pgo_optimize(const char* input_path, char* output_path, size_t output_size, char* error,
                      size_t error_size, RecompLauncherCProgressFn progress, void* progress_user) {
    (void)input_path;
    (void)progress;
    (void)progress_user;
    return refuse(output_path, output_size, error, error_size);
}

extern "C" void corvane_codegen_host_relaunch_or_exit(const CodegenHostConfig* config,
                                                      const char* disc_path) {
    (void)config;
    (void)disc_path;
}

extern "C" void psx_game_codegen_relaunch_or_exit(const char* disc_path) {
    corvane_codegen_host_relaunch_or_exit(&kCodegenConfig, disc_path);
}
