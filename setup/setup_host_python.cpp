// Choosing the Python interpreter that runs the SDK's command line: one the user names, then
// the one inside the toolchain pack, then what the system offers on PATH.
#include "setup/setup_host_internal.h"

#include "platform/spawn.h"

#include <cstdio>

namespace {

// The interpreter's own idea of where it lives, asked with a bounded wait.
bool probe_sys_executable(const char* name, std::string* out) {
    const std::string program = platform::find_in_path(name);
    if (program.empty()) return false;
    std::string line;
    if (!capture_cmd_first_line({program, "-c", "import sys; print(sys.executable)"}, &line))
        return false;
    if (!path_is_file(line)) return false;
    *out = line;
    return true;
}

} // namespace

bool python_env_usable(const std::string& path) {
    return !path.empty() && path_is_file(path);
}

bool python_exe_under_py_root(const std::string& folder, std::string* out) {
    if (!path_is_dir(folder)) return false;
    for (const char* name : {"python", "python3", "bin/python3", "bin/python"}) {
        const std::string candidate = join_path(folder, name);
        if (candidate.size() < 1200 && path_is_file(candidate)) {
            *out = candidate;
            return true;
        }
    }
    return false;
}

bool capture_cmd_first_line(const std::vector<std::string>& argv, std::string* out,
                            int deadline_ms) {
    platform::RunOptions options;
    options.deadline_ms = deadline_ms;
    options.capture_first_line = true;
    const platform::RunResult r = platform::run_process(argv, options);
    *out = r.first_line;
    return r.started && !out->empty();
}

bool activate_and_find_python(char* error, size_t error_size) {
    activate_toolchain_path();
    if (find_python()) return true;
    if (error != nullptr && error_size > 0)
        std::snprintf(error, error_size,
                      "No usable Python. Install the portable toolchain step (includes CPython "
                      "under python/), or set MIRDANE_PYTHON.");
    return false;
}

bool find_python() {
    std::string chosen;
    for (const char* variable : {"MIRDANE_PYTHON", "PYTHON"}) {
        const std::string value = env_text(variable);
        if (python_env_usable(value)) {
            chosen = value;
            break;
        }
    }
    std::string bin;
    if (chosen.empty() && resolve_toolchain_bin(&bin))
        python_exe_under_py_root(join_path(path_parent(bin), "python"), &chosen);
    for (const char* name : {"python3", "python"}) {
        if (chosen.empty()) probe_sys_executable(name, &chosen);
    }
    // Last, a bare name that PATH will find when the tool is started.
    for (const char* name : {"python3", "python"}) {
        if (chosen.empty() && !platform::find_in_path(name).empty()) chosen = name;
    }
    if (chosen.empty() || chosen.size() >= kHostToolCap) return false;
    return host_store(g_python, chosen);
}
