// Least forms: the binding store's files are not written yet, so a captured binding is taken
// and dropped, and no profile here binds a pad's device fields.
#include "input/launcher_binds.h"

extern "C" {

int launcher_binds_wants_pad_capture(struct LauncherModel*, unsigned) {
    return 0;
}
void launcher_binds_set_button(struct LauncherModel*, unsigned, unsigned, unsigned) {}
void launcher_binds_set_button_slot(struct LauncherModel*, unsigned, unsigned, int, unsigned) {}
void launcher_binds_set_field(struct LauncherModel*, unsigned, unsigned, int, int, int) {}
void launcher_binds_set_pad_button(struct LauncherModel*, unsigned, unsigned, int, unsigned, int) {}
void launcher_binds_set_hotkey(struct LauncherModel*, unsigned, unsigned, unsigned) {}
void launcher_binds_set_camera(struct LauncherModel*, unsigned, unsigned) {}
void launcher_binds_sync_psx_pad_sources(struct LauncherModel*, const struct LauncherPadInfo*,
                                         int) {}
void launcher_binds_prepare_psx_launch(struct LauncherModel*, const struct LauncherPadInfo*, int) {}

} // extern "C"
