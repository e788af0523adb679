#pragma once
/* Which back end draws: the choice by number, and the software rasterizer made the GPU's
   reference table at start-up. */
#include "gpu/gr_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 OpenGL, 2 Vulkan, anything else software; an unavailable choice falls back to software. */
void gr_set_backend(int choice);
/* Effective choice: 0 software, 1 OpenGL, 2 Vulkan. */
int gr_backend(void);
/* Makes the software rasterizer the GPU's reference table (and the active one while nothing else
   was chosen). Called at start-up; calling it again changes nothing. */
void gr_backends_install(void);

#ifdef __cplusplus
}
#endif
