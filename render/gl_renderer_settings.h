#pragma once
/* Presentation switches of the OpenGL presenter set at start-up. */

#ifdef __cplusplus
extern "C" {
#endif

/* Fast wide mode: canonical columns are copied into wide targets at presentation instead of
 * every primitive being drawn twice. */
void gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);

#ifdef __cplusplus
}
#endif
