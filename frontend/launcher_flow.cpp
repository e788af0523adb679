#include "frontend/launcher_flow.h"

#include "frontend/command_line.h"
#include "frontend/overlay_worker_thread.h"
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
                               std::getenv("PSX_NO_LAUNCHER") != nullptr, session.skip_launcher);
}

int launcher_handoff(const SessionValues& session, const ProjectValues& project,
                     LauncherAnswer& answer) {
    (void)session;
    (void)project;
    (void)answer;
    return kLauncherNoWindow;
}

LauncherOutcome act_on_launcher_result(int result, const LauncherAnswer& answer,
                                       const ProjectValues& project,
                                       const LauncherCopyBackContext& context,
                                       SessionValues& session, OverlayWorkerThread& worker) {
    switch (result) {
    case kLauncherClosed:
        std::printf("corvane: launcher closed; exiting.\n");
        worker.join();
        SDL_Quit();
        return {false, 0};
    case kLauncherRelaunch: {
        std::printf("corvane: relaunch after generate/rebuild\n");
        worker.join();
        std::string disc = answer.disc;
        if (disc.empty() && session.disc_path) disc = session.disc_path->string();
        psx_game_codegen_relaunch_or_exit(disc.c_str());
        SDL_Quit();
        return {false, 1};
    }
    case kLauncherPlay: {
        CorvaneV4::UserSettings record = seed_settings_record(session);
        apply_launcher_play(answer, project, context, record, session);
        return {};
    }
    default:
        return {};
    }
}
