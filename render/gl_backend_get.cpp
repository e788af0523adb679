#include "render/gl_backend.h"

// No OpenGL drawing is built in yet: selecting it falls back to the software table.
extern "C" const GrBackend* gl_backend_get(void) {
    return nullptr;
}
