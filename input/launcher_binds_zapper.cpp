// Least form until the launcher's binding store exists: no console of this system has a light
// gun, so nothing is written yet.
#include "input/launcher_binds.h"

extern "C" void launcher_binds_set_zapper(int mouse_aiming, int crosshair) {
    (void)mouse_aiming;
    (void)crosshair;
}
