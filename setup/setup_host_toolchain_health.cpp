// Whether the active toolchain pack can build. For now a pack counts as healthy when its tools
// are all there; running them and repairing a broken pack come with the toolchain installer.
#include "setup/setup_host_internal.h"

bool toolchain_bin_is_healthy(const std::string& bin) {
    return path_is_file(join_path(bin, "cmake")) && path_is_file(join_path(bin, "clang")) &&
           (path_is_file(join_path(bin, "ld.lld")) || path_is_file(join_path(bin, "lld")));
}

int host_toolchain_is_ready(void) {
    std::string bin;
    return resolve_toolchain_bin(&bin) && toolchain_bin_is_healthy(bin) ? 1 : 0;
}

const char* host_toolchain_repair_note(void) {
    return g_tc_repair_note[0] != '\0' ? g_tc_repair_note : nullptr;
}
