#pragma once
#include "gpu/gr_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The Vulkan back end's table; always null, so a Vulkan choice falls back to software. */
const GrBackend* vk_backend_get(void);

#ifdef __cplusplus
}
#endif
