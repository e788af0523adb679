// Writes the screen tables (crt, composite, trinitron; sRGB, then Display P3 targets, each with
// the default gamma and with adjustment 0.6) and the passthrough table, back to back, to a file.
#include "gpu/color_lut.h"

#include <cstdio>
#include <initializer_list>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out.bin>\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    for (int wide = 0; wide <= 1; ++wide)
        for (double adjust : {-1.0, 0.6})
            for (int kind = 1; kind <= 3; ++kind) {
                const ColorLutConfig config{kind, adjust, wide};
                ColorLut* lut = color_lut_create(&config);
                std::fwrite(color_lut_bytes(lut), 1, COLOR_LUT_BYTES, out);
                color_lut_destroy(lut);
            }
    ColorLut* pass = color_lut_create(nullptr);
    std::fwrite(color_lut_bytes(pass), 1, COLOR_LUT_BYTES, out);
    color_lut_destroy(pass);
    return std::fclose(out) == 0 ? 0 : 1;
}
