// Installing and updating toolchain packs. Until the installer exists, "ensure" succeeds only
// for a pack that is already there, and no update is ever offered.
#include "setup/setup_host_internal.h"

#include <cstdio>

int host_ensure_toolchain_with_progress(int mode, const char* zip_path, char* error,
                                        size_t error_size, RecompLauncherCProgressFn progress,
                                        void* progress_user) {
    (void)mode;
    (void)zip_path;
    (void)progress;
    (void)progress_user;
    if (host_toolchain_is_ready()) {
        activate_toolchain_path();
        return 1;
    }
    if (error != nullptr && error_size > 0)
        std::snprintf(error, error_size,
                      "No toolchain pack found, and installing one is not "
                      "available in this build.");
    return 0;
}

int host_toolchain_update_available(char* current, size_t current_size, char* latest,
                                    size_t latest_size) {
    if (current != nullptr && current_size > 0) current[0] = '\0';
    if (latest != nullptr && latest_size > 0) latest[0] = '\0';
    return 0;
}
