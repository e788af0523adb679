#include "platform/exe_path.h"

#include <filesystem>
#include <system_error>

namespace platform {

namespace {
std::string s_argv0;
}

void set_argv0(const char* argv0) {
    s_argv0 = argv0 ? argv0 : "";
}

std::string executable_path() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
        if (s_argv0.empty()) return {};
        exe = std::filesystem::absolute(s_argv0, ec);
        if (ec) return {};
    }
    return exe.string();
}

std::string executable_dir() {
    const std::filesystem::path exe = executable_path();
    if (exe.empty()) return ".";
    std::filesystem::path dir = exe.parent_path();
    return dir.empty() ? "." : dir.string();
}

} // namespace platform
