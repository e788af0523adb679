#pragma once
/* Presentation switches of the OpenGL presenter set at start-up. */

#ifdef __cplusplus
extern "C" {
#endif

/* The fast native-wide present (no full mirror of the wide surface). */
void gl_renderer_set_wide_fast(int on);

#ifdef __cplusplus
}
#endif
