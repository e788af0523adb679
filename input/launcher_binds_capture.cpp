// Least forms: the profiles these serve (other consoles' pads, fields and light-gun camera) have
// no store yet, so for the PSX profile, the only one built, they do nothing.
#include "input/launcher_binds.h"

extern "C" {

int launcher_binds_wants_pad_capture(struct LauncherModel*, unsigned) {
    return 0;
}
void launcher_binds_set_field(struct LauncherModel*, unsigned, unsigned, int, int, int) {}
void launcher_binds_set_camera(struct LauncherModel*, unsigned, unsigned) {}

} // extern "C"
