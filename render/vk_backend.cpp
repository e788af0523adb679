#include "render/vk_backend.h"

extern "C" const GrBackend* vk_backend_get(void) {
    return nullptr;
}
