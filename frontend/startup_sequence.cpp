#include "frontend/startup_sequence.h"

#include "config/switch_store.h"
#include "debug/crash_trace.h"
#include "frontend/builtin_plugins.h"
#include "trace/diagnostics_files.h"
#include "frontend/frontend_state.h"
#include "frontend/launcher_flow.h"
#include "frontend/machine_session.h"
#include "frontend/message_box.h"
#include "frontend/mods_commit.h"
#include "platform/runtime_paths.h"
#include "frontend/user_settings_apply.h"
#include "media/audio_trace.h"
#include "mods/mod_runtime_session.h"
#include "platform/process_env.h"
#include "setup/setup_host.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The project file: --game names it (a relative name is looked for like the default), else
// "game.toml" is looked for in the working directory, beside the executable and above it.
std::string find_project_file(const StartupOptions& options, const char* argv0) {
    if (options.game_path) {
        const std::string& given = *options.game_path;
        if (path_is_absolute(given)) return given;
        const fs::path found = resolve_existing_runtime_path(given.c_str(), argv0);
        return found.empty() ? given : found.string();
    }
    return resolve_existing_runtime_path("game.toml", argv0).string();
}

// The [switches] tables of the player's and the game's files go into the switch store before
// anything reads a switch, so every switch a file may set sees the file, the ones read first
// (netplay, headless) included. Returns the refused keys.
std::vector<std::string> load_switch_files(int argc, char** argv) {
    StartupOptions options;
    options.game_path = command_line_game_path(argc, argv);
    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    std::vector<std::string> errors = CorvaneV4::switch_store_load_file(
        program_folders_for(exe_dir_from_argv(argv0)).config / "settings.toml",
        PSX_SWITCH_USER_FILE);
    const std::string project = find_project_file(options, argv0);
    for (std::string& e : CorvaneV4::switch_store_load_file(project, PSX_SWITCH_GAME_FILE))
        errors.push_back(std::move(e));
    return errors;
}

bool load_project(StartupState& st, const char* argv0) {
    st.config_path = find_project_file(st.options, argv0);
    g_active_config_path = st.config_path.empty() ? nullptr : st.config_path.c_str();
    if (!st.config_path.empty()) {
        try {
            apply_project_config(st.config_path, argv0, st.project);
            st.project_loaded = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "corvane: failed to load --game %s: %s\n", st.config_path.c_str(),
                         e.what());
            return false;
        }
    } else {
        launcher_boot_timing_mark("host:game_config_done");
    }
    return true;
}

bool load_player_settings(StartupState& st) {
    const CorvaneV4::UserSettings settings =
        read_user_settings_at_startup(st.folders.config / "settings.toml");
    st.session = session_from_project(st.project, st.options);
    apply_user_settings(settings, st.project, st.options, st.session);
    apply_mod_owned_resets();
    apply_settings_env_overrides();
    std::error_code ec;
    if (st.options.memcard_dir &&
        !apply_memcard_dir_option(*st.options.memcard_dir, fs::current_path(ec), st.session, true))
        return false;
    if (!st.session.memcard_dir) st.session.memcard_dir = st.folders.state;
    if (st.project_loaded) arm_game_options(st.config_path, *st.session.memcard_dir, st.project.id);
    // The built-in plugins register themselves before main; naming them keeps them linked.
    (void)mod_builtin_plugins_linked();
    std::string error;
    if (!CorvaneV4::mod_runtime_initialize(st.folders.state / "mods", st.project.id,
                                           st.project.entry_pc, st.project.exe, error)) {
        std::fprintf(stderr, "corvane: mods unavailable: %s\n", error.c_str());
        // The launcher's mods page then shows none installed: the player would not know why
        // the mods they chose are missing.
        show_startup_box("Mods Unavailable",
                         ("The mods cannot be used: " + error +
                          "\n\nThe game starts without mods. The file is left as it is.")
                             .c_str());
    }
    return true;
}

// Without a display SDL falls back to a video driver that draws nowhere; a launcher there would
// wait for a player who cannot see it. Such a driver counts only when SDL_VIDEODRIVER asks for it.
bool sdl_video_shows_windows() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return false;
    const bool nowhere = SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0;
    const char* asked = platform::env_read("SDL_VIDEODRIVER");
    return !nowhere || (asked != nullptr && SDL_strcasecmp(asked, driver) == 0);
}

// The launcher, when it is wanted and SDL can start; its result decides whether start-up goes
// on.
LauncherOutcome run_launcher_phase(StartupState& st, const char* argv0) {
    if (!launcher_should_run(st.options, st.session)) return {};
    launcher_boot_timing_mark("host:before_sdl_init");
    const bool sdl_ready =
        SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) == 0 && sdl_video_shows_windows();
    launcher_boot_timing_mark("host:after_sdl_init");
    if (!sdl_ready) return {};
    LauncherHandoffInputs inputs;
    inputs.argv0 = argv0;
    inputs.exe_dir = st.exe_dir;
    inputs.config_dir = st.folders.config;
    inputs.disc_option = st.options.disc_path ? &*st.options.disc_path : nullptr;
    const LauncherRun run = launcher_handoff(st.session, st.project, inputs);
    LauncherCopyBackContext context;
    context.argv0 = argv0;
    context.config_dir = st.folders.config;
    context.project_file = st.project_loaded ? st.config_path.c_str() : nullptr;
    context.command_line_bios = st.options.bios_selected ? &st.options.bios_path : nullptr;
    context.netplay = &st.netplay;
    return act_on_launcher_result(run, st.project, context, st.session, st.overlay_worker);
}

fs::path diagnostics_folder_of(const fs::path& state_dir) {
    std::error_code ec;
    fs::path dir = fs::absolute(state_dir / "diagnostics", ec);
    return ec ? state_dir / "diagnostics" : dir;
}

// The program's own folders: made when they are the user's, and said once when they are not
// the executable's. Until the run settles its diagnostics folder, a report of a start-up that
// fails goes to the one of the program's state folder, never to the current folder.
void settle_program_folders(StartupState& st) {
    st.folders = program_folders_for(st.exe_dir);
    std::error_code ec;
    if (!st.folders.portable) {
        fs::create_directories(st.folders.config, ec);
        fs::create_directories(st.folders.state, ec);
        std::printf("corvane: %s cannot be written; settings are kept in %s, state in %s\n",
                    st.exe_dir.string().c_str(), st.folders.config.string().c_str(),
                    st.folders.state.string().c_str());
    }
    // Named even when it cannot be made: a report that cannot be written there is lost rather
    // than left in whatever folder the player started the program from.
    const fs::path early = diagnostics_folder_of(st.folders.state);
    fs::create_directories(early, ec);
    debug_diagnostics_set_dir(early.c_str());
}

// Every report of the run goes to one folder in the writable-state folder; the run says where
// once. When that folder cannot be written, the player is told before playing that nothing of
// the run will be kept, since a game's saves would otherwise vanish without a word, and the
// reports stay unwritten rather than landing in the current folder.
void settle_diagnostics_folder(const fs::path& state_dir) {
    std::error_code ec;
    const fs::path dir = diagnostics_folder_of(state_dir);
    fs::create_directories(dir, ec);
    if (!writable_folder(dir)) {
        debug_diagnostics_set_dir(dir.c_str());
        const fs::path shown = fs::absolute(state_dir, ec);
        const std::string text =
            (ec ? state_dir : shown).string() +
            " cannot be written, so this run keeps no memory cards, savestates or reports: "
            "whatever the game saves is lost when it ends.\n\nStart the program with "
            "--memcard-dir and a folder you can write, or make that folder writable.";
        show_startup_problem("Nothing Will Be Saved", text.c_str());
        return;
    }
    debug_diagnostics_set_dir(dir.c_str());
    audio_trace_set_dump_dir(dir.c_str()); // the debug server's WAV dumps
    std::printf("corvane: diagnostics folder = %s\n", dir.string().c_str());
}

} // namespace

int run_startup(int argc, char** argv, StartupState& st) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    const std::vector<std::string> switch_errors = load_switch_files(argc, argv);
    // Parsing only fills records, so a request for the usage text is answered before the
    // program starts anything or says it started.
    psx_netplay_config_defaults(&st.netplay);
    psx_netplay_apply_env(&st.netplay);
    const CommandLineResult cl = parse_command_line(argc, argv, st.options, st.netplay);
    if (cl.status == CommandLineStatus::help) {
        print_usage(stdout);
        return 0;
    }
    if (cl.status == CommandLineStatus::help_switches) {
        print_switches(stdout);
        return 0;
    }
    std::fprintf(stderr, "corvane: main() entered\n");
    for (const std::string& error : switch_errors)
        std::fprintf(stderr, "corvane: %s\n", error.c_str());
    std::fflush(stderr);
    launcher_boot_timing_mark("host:main_enter");
    const char* argv0 = argc > 0 ? argv[0] : nullptr;

    psx_game_codegen_forward_if_built(argc, argv);
    psx_crash_trace_install_handlers();
    launcher_boot_timing_mark("host:crash_handlers");
    st.exe_dir = exe_dir_from_argv(argv0);
    settle_program_folders(st);

    if (cl.status == CommandLineStatus::error) {
        std::fprintf(stderr, "corvane: %s\n", cl.error.c_str());
        print_usage(stderr);
        return 2;
    }
    apply_headless_env(st.options);
    g_headless = st.options.headless;

    if (!load_project(st, argv0)) return 1;
    if (!load_player_settings(st)) return 1;

    launcher_boot_timing_mark("host:pre_overlay_worker");
    std::atexit(join_session_threads_at_exit);
    if (st.project.overlay_cache && !st.overlay_worker.start(st.project.overlay)) return 1;

    const LauncherOutcome outcome = run_launcher_phase(st, argv0);
    if (!outcome.go_on) return outcome.exit_code;
    if (!st.overlay_worker.join_and_check()) return 1;
    if (!commit_mods_for_launch(st.netplay, st.session)) return 1;
    std::error_code ec;
    reapply_command_line(st.options, fs::current_path(ec), st.session);
    settle_diagnostics_folder(st.session.memcard_dir ? *st.session.memcard_dir : st.folders.state);
    return kStartupContinue;
}
