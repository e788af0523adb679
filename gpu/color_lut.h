#pragma once
/* Display colour emulation: tables from 15-bit pixels to 8-bit sRGB that reproduce the colours
 * of a television screen, and the screen kind the display readout uses. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SCREEN_RAW = 0, SCREEN_CRT = 1, SCREEN_COMPOSITE = 2, SCREEN_TRINITRON = 3 };
enum { COLOR_LUT_ENTRIES = 32768, COLOR_LUT_BYTES = COLOR_LUT_ENTRIES * 3 + 1 };

typedef struct ColorLutConfig {
    int32_t kind;
    double gamma_adjust; /* negative: the kind's default */
    int32_t wide_gamut;  /* 1: Display P3 target primaries, else sRGB */
} ColorLutConfig;

/* R, G, B of entry i at bytes 3i..3i+2; the last byte is the passthrough flag. */
typedef struct ColorLut ColorLut;

/* 1 and the kind for "raw", "crt", "composite", "trinitron"; 0 otherwise (kind unchanged). */
int screen_kind_from_name(const char* text, int* kind);
void gpu_set_screen_kind(int kind);
/* A new table (config may be null: passthrough), or null when memory is exhausted. */
ColorLut* color_lut_create(const ColorLutConfig* config);
void color_lut_destroy(ColorLut* lut);
int color_lut_is_passthrough(const ColorLut* lut);
void color_lut_map555(const ColorLut* lut, uint16_t pixel, uint8_t* r, uint8_t* g, uint8_t* b);
/* The table's 98,305 bytes. */
const uint8_t* color_lut_bytes(const ColorLut* lut);

#ifdef __cplusplus
}
#endif
