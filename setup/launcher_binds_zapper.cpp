// The light gun's two switches go to the binding store of the console the facade loaded, when
// that console has a light gun; with any other (the PSX has none) there is nowhere to write
// them. Kept apart from the stores so the launcher model links without them.
#include "setup/launcher_binds.h"
#include "setup/launcher_binds_internal.h"

namespace {
void (*s_zapper_writer)(int mouse_aiming, int crosshair) = nullptr;
} // namespace

void binds_set_zapper_writer(void (*writer)(int mouse_aiming, int crosshair)) {
    s_zapper_writer = writer;
}

extern "C" void launcher_binds_set_zapper(int mouse_aiming, int crosshair) {
    if (s_zapper_writer != nullptr) s_zapper_writer(mouse_aiming, crosshair);
}
