// Program entry: the session's start-up, the BIOS and disc it runs, then the machine.
#include "core/util/log.h"
#include "debug/crash_trace.h"
#include "frontend/bios_resolution.h"
#include "frontend/disc_resolution.h"
#include "frontend/host_audio.h"
#include "frontend/machine_session.h"
#include "frontend/startup_sequence.h"
#include "frontend/vblank_host.h"
#include "frontend/window_setup.h"
#include "platform/exe_path.h"

#include <SDL.h>

#include <cstdio>

namespace {

int stopped_before_the_run() {
    std::fprintf(stderr, "corvane: stopped before the machine ran\n");
    SDL_Quit();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    psx_log_init();
    platform::set_argv0(argc > 0 ? argv[0] : nullptr);
    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    // A stop signal never ends the process from the signal watcher's thread while this one
    // runs: it is noted, and this thread ends the session at its next step.
    psx_crash_trace_set_stop_hook(vblank_request_stop);
    StartupState state;
    int code = run_startup(argc, argv, state);
    if (code != kStartupContinue) return code;
    std::fprintf(stderr, "corvane: start-up done\n");
    if (vblank_stop_requested()) return stopped_before_the_run();

    MachineInputs machine;
    if (state.options.bios_selected) note_ignored_bios_option(state.options.bios_path);
    machine.bios = resolve_session_bios(state.session, argv0);
    if (machine.bios.empty()) return 1;
    const std::string* disc_option = state.options.disc_path ? &*state.options.disc_path : nullptr;
    DiscChoice disc = resolve_session_disc(state.session, disc_option, state.project_loaded,
                                           state.project.id, argv0);
    if (!disc.ok) return 1;
    machine.mount = disc.mount;
    machine.disc = std::move(disc.disc);
    machine.argv0 = argv0;
    if (vblank_stop_requested()) return stopped_before_the_run();

    code = build_machine(state, machine);
    machine.disc.reset(); // start-up's reader: the drive has its own
    if (code != kStartupContinue) {
        // A front end made before the failure goes first: its threads draw into the window or
        // play its sound.
        host_audio_close();
        host_window_teardown();
        SDL_Quit();
        return code;
    }
    code = run_machine(state);
    SDL_Quit();
    return code;
}
