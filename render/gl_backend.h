#pragma once
#include "render/gr_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The OpenGL back end's table, or null when this program has none. */
const GrBackend* gl_backend_get(void);

#ifdef __cplusplus
}
#endif
