#include "render/gl_renderer_settings.h"

// No OpenGL presenter is built in yet; the switch waits for it.
extern "C" void gl_renderer_set_wide_fast(int on) {
    (void)on;
}
