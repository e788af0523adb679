#include "state/menu_panels.h"

#include <cstddef>

namespace {

int no_panel(void** pixels, int* width, int* height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}

} // namespace

extern "C" {

int psx_savestate_menu_needs_present(void) {
    return 0;
}

int psx_savestate_menu_overlay_image(void** pixels, int* width, int* height) {
    return no_panel(pixels, width, height);
}

int psx_rewind_needs_present(void) {
    return 0;
}

int psx_rewind_overlay_image(void** pixels, int* width, int* height) {
    return no_panel(pixels, width, height);
}

double psx_rewind_slide(void) {
    return 0.0;
}

} // extern "C"
