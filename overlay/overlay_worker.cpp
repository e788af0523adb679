/*
 * Settles where overlay captures are stored, starts the library loader and decides which compile
 * command, if any, turns captures into native libraries. The store path comes from the
 * environment, else from the first environment file that names one, else from a default beside the
 * executable, which is also the fallback when a chosen path cannot be used. The loader is
 * initialised next, and then the backend picks the command, which the environment can replace or
 * switch off. Automatic capture stays off unless a command remains. Paths bound for the built-in
 * command line are refused if they contain a double quote, since quoting here does no escaping.
 */
#include "overlay/overlay_worker.h"
#include "config/env_switch.h"

#include "overlay/code_provider.h"
#include "overlay/overlay_autocapture.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_loader_state.h"
#include "platform/exe_path.h"
#include "platform/process_env.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// captures names the store file itself, while root names a folder that gets a subfolder per game.
// base is what a relative value of either is resolved against.
struct CaptureSettings {
    std::string captures, root;
    fs::path base;
};

std::string trim(const std::string& text) {
    const size_t a = text.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    const size_t b = text.find_last_not_of(" \t\r\n");
    return text.substr(a, b - a + 1);
}

// A path with a double quote in it could not be handed on safely inside a quoted command line,
// so it is refused wherever it comes from.
bool refuse_quoted(const char* what, const std::string& value) {
    if (value.find('"') == std::string::npos) return false;
    std::fprintf(stderr, "corvane: %s refused: the path contains a double quote: %s\n", what,
                 value.c_str());
    return true;
}

// Unset, empty and refused values all come back empty, so the caller moves on to its next source.
std::string env_path(const char* name) {
    const std::optional<std::string> v = platform::env_get(name);
    if (!v || v->empty() || refuse_quoted(name, *v)) return {};
    return *v;
}

// Reads the two capture keys of one environment file; true when the file opened.
bool read_env_file(const fs::path& file, CaptureSettings* s) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        // Only the first equals sign splits the line, so A=b=c gives the value b=c.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        // One matching outer pair of quotes is removed before the quote check, so a normally
        // quoted path is not refused. The size test keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        if (key != "PSX_OVERLAY_CAPTURES" && key != "PSX_OVERLAY_CAPTURE_ROOT") continue;
        if (refuse_quoted((file.string() + " " + key).c_str(), value)) value.clear();
        (key == "PSX_OVERLAY_CAPTURES" ? s->captures : s->root) = value;
        found = true;
    }
    // Relative paths follow the file that set them, and a file with neither key leaves the base
    // alone.
    if (found) s->base = file.parent_path();
    return true;
}

// The project root's files come first, then .corvane.env in the executable's folder and its
// parents, eight folders at most. The search stops at the first file that leaves a non-empty
// setting.
void search_env_files(const fs::path& project_root, const fs::path& exe_dir, CaptureSettings* s) {
    std::vector<fs::path> files = {project_root / ".corvane.env", project_root / ".env"};
    fs::path dir = exe_dir;
    for (int i = 0; i < 8; ++i) {
        files.push_back(dir / ".corvane.env");
        // A filesystem root is its own parent, so this ends the climb there.
        if (!dir.has_parent_path() || dir.parent_path() == dir) break;
        dir = dir.parent_path();
    }
    for (const fs::path& f : files) {
        // A file whose keys are empty or refused has already moved the base, so it is put back
        // before the next file is tried.
        const fs::path base = s->base;
        if (read_env_file(f, s) && (!s->captures.empty() || !s->root.empty())) return;
        s->base = base;
    }
}

fs::path by_capture_rule(const std::string& text, const fs::path& base) {
    const fs::path p(text);
    return p.is_absolute() ? p : base / p;
}

// Nothing inside the path is escaped, so the caller must have ruled out double quotes first.
std::string quoted(const fs::path& p) {
    return "\"" + p.string() + "\"";
}

// The bundled tcc toolchain's command, or empty when its interpreter is missing.
std::string tcc_default_command(const OverlayWorkerInputs& in, const fs::path& exe_dir,
                                const fs::path& cache, const fs::path& store) {
    const fs::path t = exe_dir / "overlay_toolchain";
    if (!fs::exists(t / "python" / "python.exe")) {
        std::printf("corvane: tcc tier active but no bundled toolchain at %s (overlay gaps -> "
                    "interpreter)\n",
                    t.c_str());
        return {};
    }
    const fs::path game_toml =
        in.config_path.empty() ? fs::path("game.toml") : fs::path(in.config_path);
    // The other paths in the command are fixed names below t, so checking these four covers them
    // all.
    for (const fs::path& p : {t, cache, store, game_toml})
        if (refuse_quoted("overlay toolchain command", p.string())) return {};
    std::string cmd = quoted(t / "python" / "python.exe") + " " +
                      quoted(t / "compile_overlays.py") + " --captures " + quoted(store) +
                      " --game-toml " + quoted(game_toml) + " --recompiler " +
                      quoted(t / "corvane-game.exe") + " --runtime-include " +
                      quoted(t / "include") + " --out-dir " + quoted(cache) + " --cps" +
                      " --compiler tcc --tcc " + quoted(t / "tcc" / "tcc.exe");
    std::printf("corvane: tcc tier using bundled toolchain (%s)\n", t.c_str());
    return cmd;
}

bool env_on(const char* name) {
    const std::optional<std::string> v = platform::env_get(name);
    return psx_switch_truth(v ? v->c_str() : nullptr, 0) != 0;
}

} // namespace

void overlay_worker_run(const OverlayWorkerInputs& in) {
    const fs::path exe_dir = platform::executable_dir();
    const fs::path cache = exe_dir / "cache";
    const fs::path default_store = exe_dir / "overlay_captures.json";

    CaptureSettings s;
    s.captures = env_path("PSX_OVERLAY_CAPTURES");
    s.root = env_path("PSX_OVERLAY_CAPTURE_ROOT");
    s.base = in.project_root;
    // The files are read only when neither variable gave a path, so one usable variable hides both
    // file settings.
    if (s.captures.empty() && s.root.empty()) search_env_files(in.project_root, exe_dir, &s);
    fs::path store = default_store;
    // captures wins over root. With root caps, base /proj and game id G, the store is
    // /proj/caps/G/overlay_captures.json.
    if (!s.captures.empty())
        store = by_capture_rule(s.captures, s.base);
    else if (!s.root.empty())
        store = by_capture_rule(s.root, s.base) / in.game_id / "overlay_captures.json";
    std::error_code ec;
    // With an error code, a folder that cannot be created falls back to the default store instead
    // of ending the worker with an exception.
    fs::create_directories(store.parent_path(), ec);
    if (ec) {
        std::fprintf(stderr, "corvane: cannot create overlay capture store %s: %s\n",
                     store.parent_path().c_str(), ec.message().c_str());
        store = default_store;
    } else {
        store = store.lexically_normal();
    }
    // A refused path gets one more try with the default; if that is refused too, start-up of the
    // worker fails.
    if (!overlay_capture_set_path(store.c_str())) {
        store = default_store;
        if (!overlay_capture_set_path(store.c_str()))
            throw std::runtime_error("overlay capture path exceeds runtime limit");
    }
    overlay_capture_set_enabled(1);
    std::printf("corvane: additive overlay capture store = %s (+ .d history)\n", store.c_str());

    if (!in.capture_history || in.capture_persist_dir.empty()) {
        overlay_capture_configure_history(in.capture_history ? 1 : 0, nullptr, in.game_id.c_str());
    } else {
        // An absolute persist folder replaces the project root in this join, while a relative one
        // lands below it.
        const fs::path folder = in.project_root / in.capture_persist_dir;
        fs::create_directories(folder, ec);
        if (ec) {
            std::fprintf(stderr, "corvane: cannot create overlay capture history %s: %s\n",
                         folder.c_str(), ec.message().c_str());
            overlay_capture_configure_history(1, nullptr, in.game_id.c_str());
        } else {
            overlay_capture_configure_history(1, folder.c_str(), in.game_id.c_str());
        }
    }

    overlay_loader_init(cache.c_str(), in.game_id.c_str(), in.config_hash);
    char tag[64];
    overlay_cache_tag(tag, sizeof tag);
    std::printf("corvane: overlay configuration hash %08x: libraries are found under %s/%s/<tier>/"
                "%s/%s (a compile command takes --config-hash %08x)\n",
                unsigned(in.config_hash), cache.c_str(), in.game_id.c_str(),
                overlay_loader_arch_abi(), tag, unsigned(in.config_hash));
    for (uint32_t address : in.native_block)
        overlay_loader_native_block_add(address);
    if (!in.native_block.empty())
        std::printf("corvane: overlay native blocklist seeded with %zu entr%s\n",
                    in.native_block.size(), in.native_block.size() == 1 ? "y" : "ies");
    // Capture is turned on again only at the end, once a compile command is in place to use what
    // it collects.
    overlay_autocapture_set_enabled(0);

    // The toolchain is probed only when the general command is configured; a tcc command alone
    // does not trigger it.
    const int toolchain = in.has_autocompile_cmd ? autocompile_toolchain_available() : 0;
    const char* tier_name = in.backend.empty() ? nullptr : in.backend.c_str();
    const int backend = overlay_backend_resolve(tier_name, toolchain);
    std::string cmd;
    // The tcc backend does not fall back to the general command: without its own command or the
    // bundled toolchain, cmd stays empty.
    if (backend == OVERLAY_BACKEND_TCC)
        cmd = in.has_autocompile_cmd_tcc ? in.autocompile_cmd_tcc
                                         : tcc_default_command(in, exe_dir, cache, store);
    else if (in.has_autocompile_cmd)
        cmd = in.autocompile_cmd;
    if (const std::optional<std::string> v = platform::env_get("PSX_OVERLAY_AUTOCOMPILE_CMD");
        v && !v->empty()) {
        cmd = *v;
        std::printf("corvane: overlay autocompile command overridden by environment\n");
    }
    // The off switch is tested after the override, so it wins over a command from any source.
    if (env_on("PSX_OVERLAY_AUTOCOMPILE_OFF")) {
        std::printf("corvane: overlay autocompile disabled by environment\n");
    } else if (!cmd.empty()) {
        autocompile_set_cache_paths(cache.c_str(), store.c_str());
        std::string cwd = in.project_root.string();
        const std::string cwd_env = env_path("PSX_OVERLAY_AUTOCOMPILE_CWD");
        if (!cwd_env.empty()) cwd = cwd_env;
        autocompile_configure(cmd.c_str(), cwd.c_str());
        // Enabled last, after the paths and the command have been handed over.
        overlay_autocapture_set_enabled(1);
        std::printf("corvane: overlay autocompile enabled (%s); cache=%s; captures=%s\n",
                    overlay_backend_name(backend), cache.c_str(), store.c_str());
    }
    std::fflush(stdout);
    // This runs whether or not compiling was enabled, and it gets the requested tier name rather
    // than the resolved backend.
    code_provider_init(tier_name, toolchain);
}
