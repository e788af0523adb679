#pragma once
/* Background column streaming in native-wide mode: hooks that generated game code calls where a
 * tile-map background computes its column count, first ring column, start x and streaming
 * thresholds for a 320-pixel screen, so the extra columns each side are drawn and streamed. The
 * `kel7` forms are one game's stage variant. All hooks return the game's own value unless
 * native-wide is active on a display no wider than 384 pixels. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int gpu_ws_bg2d_set_parent_links(int on);
/* Extra 16-pixel columns each side. */
int32_t ws_bg2d_left_cols(void);

int32_t psx_ws_bg2d_cols(int32_t n);
int32_t psx_ws_bg2d_startcol(int32_t c, int32_t mask);
int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_bg2d_stream_left(int32_t x);
int32_t psx_ws_bg2d_stream_right(int32_t x);
int32_t psx_ws_bg2d_undercap(int32_t count, int32_t game_cap);
int32_t psx_ws_kel7_bg_cols(int32_t n);
int32_t psx_ws_kel7_bg_startcol(int32_t c);
int32_t psx_ws_kel7_bg_startx(int32_t x);
int32_t psx_ws_kel7_bg_stream_left(int32_t x);
int32_t psx_ws_kel7_bg_stream_right(int32_t x);
int32_t psx_ws_kel7_bg_undercap(int32_t count);
uint32_t psx_ws_kel7_bg_bufbase(uint32_t address);
void psx_ws_kel7_bg_stage_init(void);
/* Rebuilds every ring column from the game's map (when the refill switch is on). */
void psx_ws_kel7_bg_refill_all(void);

int gpu_ws_kel7_set_freshfix(int on);
int gpu_ws_kel7_freshfix_get(void);
uint32_t gpu_ws_kel7_refill_cols(void);
/* Compares the visible ring cells with the map; returns the cells checked, the mismatches
 * through `mismatches` when given. */
uint32_t gpu_ws_kel7_validate(uint32_t* mismatches);

#ifdef __cplusplus
}
#endif
