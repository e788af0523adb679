// Installing the setup host's hooks and texts into the launcher's configuration: what the
// launcher offers depends on how much of the project could be found.
#include "setup/setup_host_internal.h"

namespace {

const char* help_text(const char* field, const char* fallback) {
    return field != nullptr && field[0] != '\0' ? field : fallback;
}

void open_setup(RecompLauncherCConfig* lc) {
    lc->open_setup_at_start = 1;
    lc->setup_forced = 1;
}

} // namespace

extern "C" void corvane_codegen_host_apply(RecompLauncherCConfig* lc,
                                           const CodegenHostConfig* config) {
    if (lc == nullptr || !codegen_config_usable(config)) return;
    g_ready = false;
    g_relaunch_is_helper = false;
    // The staged BIOS, its explicit flag and the repair note outlive a launcher session.
    for (char* field : {g_project_root, g_cli_path, g_game_toml, g_python, g_cmake, g_build_dir,
                        g_exe_path, g_helper_path, g_toolchain_bin, g_cli_toolchain_bin})
        field[0] = '\0';
    codegen_take_config(config);
    const bool forced =
        env_flag_set(cfg_text(config->force_setup_env_var, "CORVANE_FORCE_SETUP").c_str());

    lc->setup_hooks_present = 1;
    lc->offer_bios_choice = 1;
    if (!discover_project_root()) {
        if (forced) open_setup(lc);
        return;
    }
    std::string cli;
    if (!resolve_cli_path(g_project_root, &cli) || !host_store(g_cli_path, cli)) {
        if (forced || corvane_codegen_host_sources_missing(config)) open_setup(lc);
        return;
    }
    const std::string toml =
        join_path(g_project_root, cfg_text(config->config_rel_path, "game.toml"));
    if (!host_store(g_game_toml, toml) || !path_is_file(toml)) {
        g_game_toml[0] = '\0';
        return;
    }
    g_ready = true;
    activate_toolchain_path();
    find_python();

    lc->persist_setup = host_persist_setup;
    lc->persist_user = nullptr;
    lc->generate = host_prepare_generate;
    lc->offer_prepare_action = 1;
    lc->generate_label = "Generate BIOS + game C & rebuild";
    lc->prepare_start_text = "Generating BIOS + game sources…";
    if (resolve_build_paths()) {
        lc->prepare_done_text = "Sources ready — building…";
        lc->prepare_label = "Generate & rebuild…";
        lc->prepare_help = help_text(config->help_deferred,
                                     "Uses your disc with the local corvane SDK to regenerate "
                                     "generated/, then quits and rebuilds via a helper so the "
                                     "running .exe is not locked.");
        lc->rebuild = host_rebuild_game;
        lc->rebuild_after_generate = 1;
        lc->relaunch_after_build = 1;
        lc->rebuild_start_text = "Scheduling rebuild…";
        lc->rebuild_done_text = "Exiting for Windows rebuild — a console will finish the build…";
        lc->pgo_optimize = host_pgo_optimize;
        lc->pgo_start_text = "Scheduling FMV PGO optimize…";
        lc->pgo_done_text = "Exiting for Windows PGO train + rebuild…";
        lc->offer_toolchain_step = 1;
        lc->toolchain_ready = host_toolchain_is_ready;
        lc->toolchain_ensure = host_ensure_toolchain_with_progress;
        lc->toolchain_update = host_toolchain_update_available;
        lc->toolchain_repair_note = host_toolchain_repair_note;
    } else {
        lc->prepare_done_text = "Sources generated. Rebuild manually, then relaunch.";
        lc->prepare_label = "Generate sources…";
        lc->prepare_help = help_text(config->help_manual,
                                     "Regenerates generated/ with the local corvane SDK. Build dir "
                                     "could not be resolved — rebuild manually, then relaunch.");
    }
    if (forced || corvane_codegen_host_sources_missing(config)) open_setup(lc);
}

extern "C" int psx_game_codegen_setup_apply(RecompLauncherCConfig* launcher_config) {
    corvane_codegen_host_apply(launcher_config, &kCodegenConfig);
    return corvane_codegen_host_sources_missing(&kCodegenConfig) ? 0 : 1;
}
