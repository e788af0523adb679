#pragma once
/* The launcher's binding store (key, pad and light-gun bindings in the binding files). */

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the light-gun settings (mouse aiming, crosshair) into the binding file. */
void launcher_binds_set_zapper(int mouse_aiming, int crosshair);

#ifdef __cplusplus
}
#endif
