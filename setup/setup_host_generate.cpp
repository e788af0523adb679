// Source generation through the SDK's command line. Not available yet: the hook refuses with a
// message, so the launcher reports it instead of pretending to have generated anything.
#include "setup/setup_host_internal.h"

#include <cstdio>

int host_prepare_generate(const char* input_path, char* output_path, size_t output_size,
                          char* error, size_t error_size, RecompLauncherCProgressFn progress,
                          void* progress_user) {
    (void)input_path;
    (void)progress;
    (void)progress_user;
    if (output_path != nullptr && output_size > 0) output_path[0] = '\0';
    if (error != nullptr && error_size > 0)
        std::snprintf(error, error_size, "Source generation is not available in this build.");
    return 0;
}
