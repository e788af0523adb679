// One launcher run: window, model, bindings, theme, frame loop, then the committed settings
// and the chosen medium back to the host.
#include "launcher/launcher_entry.h"

#include "setup/launcher_binds.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_platform.h"
#include "setup/launcher_jobs.h"
#include "setup/launcher_model.h"
#include "setup/launcher_relaunch.h"
#include "setup/launcher_text.h"
#include "setup/launcher_theme.h"
#include "setup/setup_host.h"

#include <memory>

extern "C" {

int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings,
                               const RecompLauncherCConfig* config, void*,
                               const char* initial_media_path, char* out_media_path,
                               size_t out_media_path_size) {
    launcher_relaunch_set(nullptr);
    launcher_boot_timing_mark("lmk:run_window:enter");
    LauncherPlatform window;
    if (!launcher_platform_open(&window, title != nullptr ? title : "Launcher", 1100, 880))
        return kLauncherNoWindow;
    // The model is large (binding labels alone take tens of kilobytes): heap, not stack.
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), settings, config, initial_media_path);
    launcher_binds_load(model.get(), config != nullptr ? config->config_ini_path : nullptr,
                        config != nullptr ? config->keybinds_path : nullptr);
    launcher_boot_timing_mark("lmk:model+binds_ready");
    const LauncherTheme theme =
        launcher_theme_for_system(config != nullptr ? config->system_code : nullptr);
    const LauncherResult r = launcher_backend_run(&window, model.get(), &theme);
    // A job still running writes files of its own: let it finish before the model goes.
    launcher_jobs_wait_idle();
    launcher_model_poll_prepare_disc(model.get());
    launcher_platform_close(&window);
    if (r != kLauncherPlay && r != kLauncherRelaunch) return kLauncherClosed;

    if (settings != nullptr) launcher_model_commit(model.get(), settings);
    if (out_media_path != nullptr && out_media_path_size != 0) {
        const char* effective = launcher_model_effective_rom_path(model.get());
        const char* chosen = effective != nullptr && effective[0] != '\0' ? effective
                             : initial_media_path != nullptr              ? initial_media_path
                                                                          : "";
        lm_copy_text(out_media_path, out_media_path_size, chosen);
    }
    if (r == kLauncherPlay) return kLauncherPlay;
    if (model->prepared_media_path[0] != '\0') launcher_relaunch_set(model->prepared_media_path);
    return kLauncherRelaunch;
}

void recomp_launcher_set_preserve_sdl(int preserve) {
    launcher_platform_set_quit_sdl(preserve == 0);
}

} // extern "C"
