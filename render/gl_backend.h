#pragma once
#include "gpu/gr_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The OpenGL instance of the renderer table (name "opengl"). It draws once
 * gl_renderer_init_context has built the pipeline; before that every operation is done by the
 * software rasterizer. */
extern const GrBackend GL_BACKEND;
const GrBackend* gl_backend_get(void);

#ifdef __cplusplus
}
#endif
