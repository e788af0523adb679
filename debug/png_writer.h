#pragma once
/* A minimal PNG encoder for the debug commands' pictures: 8-bit RGB, one IDAT holding a zlib
   stream of stored (uncompressed) deflate blocks, so it needs no compression library. */
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes a whole PNG of width x height pixels (rows top to bottom, 3 bytes a pixel, rows
   contiguous) to an open file. Returns 1, or 0 when the working buffer cannot be had or the
   size cannot be written (the signature and IHDR may already be out). */
int png_write_rgb(FILE* file, const uint8_t* pixels, uint32_t width, uint32_t height);
/* One chunk: big-endian length, type, data and the CRC-32 of type and data. Returns 1 when
   every byte was written. */
int png_chunk(FILE* file, const char* type, const uint8_t* data, uint32_t length);

#ifdef __cplusplus
}
#endif
