// The hand-over: once the product has been built, starting this setup executable starts the
// product instead, with the same arguments and the launcher asked for.
#include "setup/setup_host_internal.h"

#include "platform/host_message_box.h"
#include "platform/process_env.h"
#include "platform/spawn.h"

#include <deque>
#include <fstream>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The product's argument vector: its path, our arguments as they are, and "--launcher" once.
std::vector<std::string> product_argv(const std::string& product, int argc, char** argv) {
    std::vector<std::string> args{product};
    bool has_launcher = false;
    for (int i = 1; argv != nullptr && i < argc && argv[i] != nullptr; ++i) {
        args.emplace_back(argv[i]);
        if (std::strcmp(argv[i], "--launcher") == 0) has_launcher = true;
    }
    if (!has_launcher) args.emplace_back("--launcher");
    return args;
}

// The last lines of a log that are not blank, at most `limit` characters of them in all.
std::string log_tail(const std::string& path, size_t lines, size_t limit) {
    std::ifstream in(path);
    std::deque<std::string> kept;
    for (std::string line; std::getline(in, line);) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        kept.push_back(line);
        if (kept.size() > lines) kept.pop_front();
    }
    std::string text;
    for (const std::string& line : kept)
        text += line + "\n";
    return text.size() > limit ? "…" + text.substr(text.size() - limit) : text;
}

// A deferred rebuild that failed starts this program again with its log named: the reason goes
// on screen (and to standard error), and no product is started, since the one there, if any, is
// an older build. The variable is dropped so that nothing started later sees it.
bool report_failed_rebuild() {
    const std::string log = env_text("CORVANE_REBUILD_FAILED");
    if (log.empty()) return false;
    platform::env_set("CORVANE_REBUILD_FAILED", std::nullopt);
    const std::string tail = log_tail(log, 12, 1500);
    codegen_log("the deferred rebuild failed; its log: %s", log.c_str());
    std::fprintf(stderr, "%s", tail.c_str());
    const std::string title = std::string(g_display) + " - rebuild failed";
    const std::string text = "The rebuild after Generate & rebuild failed:\n\n" + tail +
                             "\nThe whole log: " + log +
                             "\n\nFix the cause, then use Generate & rebuild again.";
    host_show_warning_box(title.c_str(), text.c_str());
    return true;
}

} // namespace

extern "C" void corvane_codegen_host_forward_if_built(const CodegenHostConfig* config, int argc,
                                                      char** argv) {
    if (!codegen_config_usable(config)) return;
    codegen_take_config(config);
    if (report_failed_rebuild() || env_flag_set("CORVANE_NO_FORWARD")) return;
    const std::string force = cfg_text(config->force_setup_env_var, "CORVANE_FORCE_SETUP");
    if (env_flag_set(force.c_str())) return;
    if (corvane_codegen_host_sources_missing(config)) return;
    if (g_project_root[0] == '\0' && !discover_project_root()) return;
    if (!resolve_build_paths() || !path_is_file(g_exe_path)) return;
    const std::string self = host_module_path();
    if (self.empty() || host_paths_same_file(self, g_exe_path)) return;

    codegen_log("setup host forwarding to product build:");
    std::fprintf(stderr, "  %s\n", g_exe_path);
    platform::SpawnOptions options;
    options.cwd = g_project_root;
    int error = 0;
    if (platform::spawn_process(product_argv(g_exe_path, argc, argv), options, &error) < 0) {
        codegen_log("failed to start product exe (error %d)", error);
        return;
    }
    std::fflush(nullptr);
    std::exit(0);
}

extern "C" void psx_game_codegen_forward_if_built(int argc, char** argv) {
    corvane_codegen_host_forward_if_built(&kCodegenConfig, argc, argv);
}
