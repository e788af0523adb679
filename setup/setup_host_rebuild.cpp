// The deferred rebuild: the product may be the very file the build replaces, so the rebuild
// hook only writes a POSIX sh script into the build folder; after the launcher closes, the
// relaunch starts it and this process exits. The script waits for us to be gone, makes sure
// the toolchain is there, runs the SDK tool's "rebuild" and starts the new product in
// launcher mode. Every value reaches the script as one single-quoted word.
#include "setup/setup_host_internal.h"

#include "setup/launcher_relaunch.h"

#include "platform/atomic_file.h"
#include "platform/spawn.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void report(RecompLauncherCProgressFn progress, void* user, float fraction, const char* text) {
    if (progress != nullptr) progress(user, fraction, text);
}

int fail(char* error, size_t error_size, const std::string& text) {
    if (error != nullptr && error_size > 0) std::snprintf(error, error_size, "%s", text.c_str());
    return 0;
}

// There is no console window to keep open on a failure: each step's output goes to the terminal
// and to a log beside the script, and a failed step starts this setup program again, which
// shows the log's end (CORVANE_REBUILD_FAILED names the log).
constexpr const char* kScriptBody = R"(
printf 'Waiting for %s to exit...\n' "$GAME_NAME"
while kill -0 "$PARENT_PID" 2>/dev/null; do
  sleep 1
done
: > "$LOG" || exit 1
step() {
  { "$@"; echo $? > "$LOG.status"; } 2>&1 | tee -a "$LOG"
  status=$(cat "$LOG.status" 2>/dev/null || echo 1)
  rm -f "$LOG.status"
  [ "$status" = 0 ]
}
failed() {
  for line in "$@"; do
    printf '%s\n' "$line" | tee -a "$LOG"
  done
  if [ -n "$SETUP_EXE" ] && [ -x "$SETUP_EXE" ]; then
    CORVANE_REBUILD_FAILED="$LOG"
    export CORVANE_REBUILD_FAILED
    exec "$SETUP_EXE" --launcher
  fi
  exit 1
}
echo "Ensuring toolchain..."
cd "$ROOT" || exit 1
if [ -n "${TC_BIN:-}" ]; then
  PATH="$TC_BIN:$PATH"
  export PATH
fi
if ! step "$PYTHON" "$CLI" ensure-toolchain --project-root "$ROOT"; then
  failed "" "Toolchain missing. Download cmake-clang-v1 or set" "MIRDANE_TOOLCHAIN_DIR / pass --toolchain-zip on rebuild."
fi
)";

constexpr const char* kBuildNormal = R"(echo "Building..."
step "$PYTHON" "$CLI" rebuild --project-root "$ROOT" --config "$CONFIG" --build-dir "$BUILD_DIR" --target "$TARGET" --exe-basename "$EXE_BASE" --no-pgo --prune-after build-intermediates
)";

constexpr const char* kBuildPgo = R"(echo "PGO optimize (instrument + train + rebuild)..."
step "$PYTHON" "$CLI" rebuild --project-root "$ROOT" --config "$CONFIG" --build-dir "$BUILD_DIR" --target "$TARGET" --exe-basename "$EXE_BASE" --disc "$DISC" --force-pgo --pgo-video
)";

constexpr const char* kScriptEnd = R"(if [ $? -ne 0 ]; then
  failed "" "Build failed. Fix the errors above, then rebuild manually."
fi
printf 'Starting %s...\n' "$GAME_NAME"
cd "$ROOT" || exit 1
exec "$EXE" --launcher
)";

} // namespace

bool shell_quote(const std::string& value, std::string* out) {
    out->clear();
    if (value.find('\0') != std::string::npos) return false;
    *out = "'";
    for (const char c : value) {
        if (c == '\'')
            *out += "'\\''";
        else
            out->push_back(c);
    }
    out->push_back('\'');
    return true;
}

std::string rebuild_script_text(long parent_pid, bool pgo, const std::string& disc) {
    std::string text = "#!/bin/sh\n# ";
    // The title line is a comment: a line feed in the name must not end it.
    for (const char c : std::string(g_display))
        text.push_back(c == '\n' || c == '\r' ? ' ' : c);
    text += pgo ? " - PGO optimize\n" : " - rebuilding\n";
    std::vector<std::pair<const char*, std::string>> vars = {
        {"PARENT_PID", std::to_string(parent_pid)},
        {"PYTHON", g_python},
        {"CLI", g_cli_path},
        {"ROOT", g_project_root},
        {"CONFIG", g_game_toml},
        {"BUILD_DIR", g_build_dir},
        {"TARGET", g_cmake_target},
        {"EXE_BASE", g_exe_basename},
        {"EXE", g_exe_path},
        {"GAME_NAME", g_display},
        {"LOG", join_path(g_build_dir, "recomp_deferred_rebuild.log")},
        {"SETUP_EXE", host_module_path()}};
    if (pgo && !disc.empty()) vars.emplace_back("DISC", disc);
    if (g_toolchain_bin[0] != '\0') vars.emplace_back("TC_BIN", g_toolchain_bin);
    for (const auto& [name, value] : vars) {
        std::string quoted;
        if (!shell_quote(value, &quoted)) return {};
        text += std::string(name) + "=" + quoted + "\n";
    }
    text += kScriptBody;
    text += pgo ? kBuildPgo : kBuildNormal;
    text += kScriptEnd;
    return text;
}

int host_rebuild_game_ex(const char* input_path, bool pgo, char* output_path, size_t output_size,
                         char* error, size_t error_size, RecompLauncherCProgressFn progress,
                         void* user) {
    g_relaunch_is_helper = false;
    if (output_path != nullptr && output_size > 0) output_path[0] = '\0';
    if (!g_ready || g_build_dir[0] == '\0')
        return fail(error, error_size, "CMake build environment is not available.");
    std::string disc;
    if (pgo) {
        if (g_cfg == nullptr || corvane_codegen_host_sources_missing(g_cfg))
            return fail(error, error_size,
                        "Generated game C is missing — finish Generate & rebuild in the setup "
                        "wizard first.");
        if (input_path == nullptr || input_path[0] == '\0' || !path_is_file(input_path))
            return fail(error, error_size, "Select a playable disc image before optimizing FMV.");
        // Absolute, so the tool never reads a name beginning with "-" as an option.
        disc = path_absolute(input_path);
    }
    if (!host_ensure_toolchain_with_progress(1, nullptr, error, error_size, progress, user))
        return 0;
    if (!activate_and_find_python(error, error_size)) return 0;
    report(progress, user, 0.40f,
           pgo ? "Scheduling PGO optimize after exit…" : "Scheduling rebuild after exit…");
    const std::string path = join_path(g_build_dir, "recomp_deferred_rebuild.sh");
    if (!host_store(g_helper_path, path))
        return fail(error, error_size, "Failed to form helper path.");
    if (!mkdir_p(g_build_dir))
        return fail(error, error_size, std::string("Failed to create build dir: ") + g_build_dir);
    const std::string text = rebuild_script_text(static_cast<long>(::getpid()), pgo, disc);
    if (text.empty() || !platform::write_file_atomic(path, text))
        return fail(error, error_size, "Failed to write rebuild helper: " + path);
    g_relaunch_is_helper = true;
    if (output_path != nullptr && output_size > 0)
        std::snprintf(output_path, output_size, "%s", path.c_str());
    report(progress, user, 1.0f,
           pgo ? "Exiting so the PGO train + rebuild can run…"
               : "Exiting so the rebuild can run safely…");
    return 1;
}

int host_rebuild_game(const char* input_path, char* output_path, size_t output_size, char* error,
                      size_t error_size, RecompLauncherCProgressFn progress, void* progress_user) {
    return host_rebuild_game_ex(input_path, false, output_path, output_size, error, error_size,
                                progress, progress_user);
}

int host_pgo_optimize(const char* input_path, char* output_path, size_t output_size, char* error,
                      size_t error_size, RecompLauncherCProgressFn progress, void* progress_user) {
    return host_rebuild_game_ex(input_path, true, output_path, output_size, error, error_size,
                                progress, progress_user);
}

long host_relaunch_start(const std::string& path) {
    platform::SpawnOptions options;
    options.cwd = g_project_root;
    // Its own group, so it outlives whatever signal ends our group when we exit.
    options.own_process_group = true;
    std::vector<std::string> argv;
    if (g_relaunch_is_helper && path == g_helper_path) {
        codegen_log("starting deferred rebuild helper");
        argv = {"/bin/sh", path};
    } else {
        codegen_log("relaunching %s", path.c_str());
        argv = {path, "--launcher"};
    }
    return static_cast<long>(platform::spawn_process(argv, options));
}

extern "C" void corvane_codegen_host_relaunch_or_exit(const CodegenHostConfig* config,
                                                      const char* disc_path) {
    (void)config;
    // The launcher hands back the output of the job that ended it: the script after a
    // rebuild was scheduled, otherwise the program to start.
    char handed[512] = {};
    const std::string path = recomp_launcher_relaunch_exe(handed, sizeof handed) ? handed : "";
    if (path.empty()) {
        // The caller ends the process with a failure code when this returns.
        codegen_log("relaunch requested but no path");
        return;
    }
    if (disc_path != nullptr && disc_path[0] != '\0') {
        const std::string staged = g_wizard_bios;
        host_persist_setup(nullptr, disc_path, g_wizard_bios_explicit ? staged.c_str() : nullptr);
    }
    if (host_relaunch_start(path) < 0) {
        codegen_log("could not start %s", path.c_str());
        return;
    }
    std::exit(0);
}

extern "C" void psx_game_codegen_relaunch_or_exit(const char* disc_path) {
    corvane_codegen_host_relaunch_or_exit(&kCodegenConfig, disc_path);
}
