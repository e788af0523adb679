#include "render/gl_api.h"

GlApi gl;

int gl_api_load(void* (*lookup)(const char* name)) {
    int missing = 0;
#define CORVANE_GL_LOAD_REQUIRED(type, name)                                                       \
    gl.name = reinterpret_cast<type>(lookup("gl" #name));                                          \
    if (!gl.name) ++missing;
#define CORVANE_GL_LOAD_OPTIONAL(type, name) gl.name = reinterpret_cast<type>(lookup("gl" #name));
    CORVANE_GL_REQUIRED(CORVANE_GL_LOAD_REQUIRED)
    CORVANE_GL_OPTIONAL(CORVANE_GL_LOAD_OPTIONAL)
#undef CORVANE_GL_LOAD_REQUIRED
#undef CORVANE_GL_LOAD_OPTIONAL
    return missing;
}
