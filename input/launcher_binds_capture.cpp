// Least forms: the profiles these serve (other consoles' device fields and light-gun camera)
// have no store yet, so for the PSX profile, the only one built, they do nothing.
#include "input/launcher_binds.h"
#include "input/launcher_binds_internal.h"
#include "setup/launcher_input_sources.h"
#include "setup/launcher_model.h"

extern "C" {

// A gamepad capture writes a device field only for the consoles whose store keeps one per
// player device; the PSX pad capture has its own route.
int launcher_binds_wants_pad_capture(struct LauncherModel* model, unsigned player) {
    if (model == nullptr || player < 1 || player > 8 || !binds_profile_is(model, "n64")) return 0;
    return model->settings.player_source[player - 1] == kLmSourceGamepad ? 1 : 0;
}
void launcher_binds_set_field(struct LauncherModel*, unsigned, unsigned, int, int, int) {}
void launcher_binds_set_camera(struct LauncherModel*, unsigned, unsigned) {}
void launcher_binds_refresh_camera(struct LauncherModel*) {}
void launcher_binds_reset_camera(struct LauncherModel*) {}

} // extern "C"
