#include "frontend/launcher_flow.h"

#include "config/env_switch.h"
#include "frontend/cached_paths.h"
#include "frontend/command_line.h"
#include "frontend/disc_launch_path.h"
#include "frontend/disc_resolution.h"
#include "frontend/launcher_callbacks.h"
#include "frontend/launcher_records.h"
#include "frontend/overlay_worker_thread.h"
#include "frontend/project_config_apply.h"
#include "launcher/launcher_entry.h"
#include "setup/launcher_text.h"
#include "setup/setup_host.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

bool launcher_should_run(bool force_launcher, bool no_launcher, bool no_launcher_env_set,
                         bool settings_skip) {
    if (force_launcher) return true;
    return !no_launcher && !no_launcher_env_set && !settings_skip;
}

bool launcher_should_run(const StartupOptions& options, const SessionValues& session) {
    return launcher_should_run(options.force_launcher, options.no_launcher,
                               psx_env_live("PSX_NO_LAUNCHER") != nullptr, session.skip_launcher);
}

namespace {

namespace fs = std::filesystem;

// The BIOS and disc the launcher is handed are checked first: what fails is cleared, and the
// launcher opens its setup steps unless both pass.
int setup_needed(const ProjectValues& project, const char* argv0, LauncherRecords& records) {
    bool bios_good = false;
    RecompLauncherCBiosVerify v{};
    char* bios = records.settings.bios_path;
    if (bios[0] != '\0') {
        if (ae_bios_verify(bios, &v) && v.ok) {
            bios_good = true;
            const fs::path resolved = resolve_bios_path(bios, argv0);
            std::error_code ec;
            if (!resolved.empty() && fs::exists(resolved, ec)) {
                fs::path full = fs::weakly_canonical(resolved, ec);
                if (ec) full = fs::absolute(resolved, ec);
                lm_copy_text(bios, sizeof records.settings.bios_path, full.string().c_str());
            }
        } else {
            bios[0] = '\0';
        }
    }
    if (!bios_good) bios_good = ae_bios_verify("", &v) && v.ok;
    bool disc_good = false;
    std::error_code ec;
    if (!records.initial_disc.empty() && fs::is_regular_file(records.initial_disc, ec)) {
        const DiscImageVerdict d = validate_disc_image(records.initial_disc, project.id);
        disc_good = d.ok && d.header_found;
    }
    if (!disc_good) records.initial_disc.clear();
    return bios_good && disc_good ? 0 : 1;
}

} // namespace

LauncherRun launcher_handoff(const SessionValues& session, const ProjectValues& project,
                             const LauncherHandoffInputs& in) {
    recomp_launcher_set_preserve_sdl(1);
    const CorvaneV4::UserSettings seed = seed_settings_record(session);

    LauncherRecordInputs inputs;
    inputs.exe_dir = in.exe_dir;
    inputs.config_ini = (in.config_dir / "config.ini").string();
    inputs.keybinds_ini = (in.config_dir / "keybinds.ini").string();
    if (session.disc_path) inputs.configured_disc = session.disc_path->string();
    std::error_code ec;
    if (in.disc_option != nullptr && fs::is_regular_file(*in.disc_option, ec))
        inputs.configured_disc = normalize_disc_path_for_launch(*in.disc_option).string();
    // The disc the setup wizard chose before the rebuild that started this program, when the
    // settings name none that is there.
    if (inputs.configured_disc.empty() || !fs::is_regular_file(inputs.configured_disc, ec)) {
        const fs::path cached = read_cached_path(in.argv0, "disc.cfg");
        if (!cached.empty() && fs::is_regular_file(cached, ec))
            inputs.configured_disc = normalize_disc_path_for_launch(cached).string();
    }
    inputs.offer_prepare_disc = !find_prepare_disc_root(in.exe_dir).empty();

    g_launcher_host.expected_serial = project.id;
    g_launcher_host.expected_crc = project.disc_crc;
    g_launcher_host.has_expected_crc = project.has_disc_crc;
    g_launcher_host.argv0 = in.argv0 != nullptr ? in.argv0 : "";
    g_launcher_host.exe_dir = in.exe_dir;
    g_launcher_host.bios_boots_disc = project.exe.empty();

    // The records point into these texts; they live until the launcher has returned.
    static LauncherRecords records;
    fill_launcher_records(session, project, seed, inputs, records);
    records.config.open_setup_at_start = setup_needed(project, in.argv0, records);
    psx_game_codegen_setup_apply(&records.config);
    if (records.config.setup_hooks_present) records.config.offer_bios_choice = 1;

    launcher_boot_timing_mark("host:setup_checks_done");
    launcher_boot_timing_mark("host:before_run_window");
    char disc_out[1024] = {};
    LauncherRun run;
    run.result = launcher_result_from_code(
        recomp_launcher_run_window(records.window_title.c_str(), &records.settings, &records.config,
                                   const_cast<char*>(in.exe_dir.c_str()),
                                   records.initial_disc.c_str(), disc_out, sizeof disc_out));
    launcher_boot_timing_mark("host:after_run_window");
    if (run.result == kLauncherPlay || run.result == kLauncherRelaunch) {
        run.chosen = std::make_unique<RecompLauncherCSettings>(records.settings);
        run.disc = disc_out;
    }
    return run;
}

LauncherOutcome act_on_launcher_result(const LauncherRun& run, const ProjectValues& project,
                                       const LauncherCopyBackContext& context,
                                       SessionValues& session, OverlayWorkerThread& worker) {
    switch (run.result) {
    case kLauncherClosed:
        std::printf("corvane: launcher closed; exiting.\n");
        worker.join();
        SDL_Quit();
        return {false, 0};
    case kLauncherRelaunch: {
        std::printf("corvane: relaunch after generate/rebuild\n");
        worker.join();
        std::string disc = run.disc;
        if (disc.empty() && session.disc_path) disc = session.disc_path->string();
        psx_game_codegen_relaunch_or_exit(disc.c_str());
        SDL_Quit();
        return {false, 1};
    }
    case kLauncherPlay:
        if (run.chosen) apply_launcher_play(*run.chosen, run.disc, project, context, session);
        return {};
    default: // no window: start with the session's values, saving nothing
        return {};
    }
}
