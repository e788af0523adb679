#pragma once
/* The widescreen projection: what the GTE and the widescreen layer are told of the presented
 * aspect, recomputed when the aspect or the native-wide choice changes. */

#ifdef __cplusplus
extern "C" {
#endif

/* Hands the current aspect to the GTE and the widescreen layer when it or the mode changed
 * since the last call; nothing while widescreen waits for the game to start. */
void refresh_widescreen_projection(void);
/* The per-frame step: at game start widescreen stops waiting; then the projection is refreshed
 * unless it still waits. */
void widescreen_projection_frame_step(void);

#ifdef __cplusplus
}
#endif
