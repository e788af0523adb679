// Screen tables: CRT phosphor primaries, tube gamma, gain and black lift, mapped to sRGB.
#include "gpu/color_lut.h"

#include <cmath>
#include <cstdlib>

struct ColorLut {
    uint8_t bytes[COLOR_LUT_BYTES];
};

namespace {

struct Chroma {
    double x, y;
};
struct Primaries {
    Chroma r, g, b;
};
struct Screen {
    Primaries primaries;
    double base_gamma;     // gamma before the adjustment
    double default_adjust; // adjustment used when the request's is negative
    bool adjustable;
    double gain, black_lift;
};

constexpr Chroma kD65{0.3127, 0.329};
constexpr Primaries kSrgb{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
constexpr Primaries kDisplayP3{{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}};

constexpr Screen kScreens[4] = {
    {},
    {{{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}}, 2.4, 0.0, true, 0.92, 0.004},
    {{{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}}, 2.4, 0.25, true, 0.90, 0.012},
    {{{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}}, 2.35, 0.0, false, 0.95, 0.002},
};

using Mat = double[3][3];

void xyz_of(Chroma c, double out[3]) {
    out[0] = c.x / c.y;
    out[1] = 1.0;
    out[2] = (1.0 - c.x - c.y) / c.y;
}

bool invert(const Mat m, Mat out) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (det == 0.0) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            out[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    return true;
}

// RGB to XYZ, scaled so that (1, 1, 1) is the white point.
void rgb_to_xyz(const Primaries& p, Mat out) {
    Mat m;
    const Chroma cs[3] = {p.r, p.g, p.b};
    for (int j = 0; j < 3; ++j) {
        double col[3];
        xyz_of(cs[j], col);
        for (int i = 0; i < 3; ++i)
            m[i][j] = col[i];
    }
    Mat inv;
    invert(m, inv);
    double white[3];
    xyz_of(kD65, white);
    for (int j = 0; j < 3; ++j) {
        const double s = inv[j][0] * white[0] + inv[j][1] * white[1] + inv[j][2] * white[2];
        for (int i = 0; i < 3; ++i)
            out[i][j] = m[i][j] * s;
    }
}

double srgb_encode(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

uint8_t to_byte(double v) {
    if (v < 0.0) return 0;
    return uint8_t(std::trunc(std::fmin(v, 1.0) * 255.0 + 0.5));
}

void fill_passthrough(ColorLut* lut) {
    for (int i = 0; i < COLOR_LUT_ENTRIES; ++i)
        for (int c = 0; c < 3; ++c) {
            const int v = (i >> (5 * c)) & 31;
            lut->bytes[i * 3 + c] = uint8_t(v << 3 | v >> 2);
        }
    lut->bytes[COLOR_LUT_BYTES - 1] = 1;
}

void fill_screen(ColorLut* lut, const Screen& s, double adjust, bool wide) {
    if (adjust < 0.0) adjust = s.default_adjust;
    const double gamma = s.adjustable ? s.base_gamma + 0.4 * std::fmin(adjust, 1.0) : s.base_gamma;
    Mat src, dst, dst_inv, m;
    rgb_to_xyz(s.primaries, src);
    rgb_to_xyz(wide ? kDisplayP3 : kSrgb, dst);
    invert(dst, dst_inv);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] =
                dst_inv[i][0] * src[0][j] + dst_inv[i][1] * src[1][j] + dst_inv[i][2] * src[2][j];
    double linear[32];
    for (int c = 0; c < 32; ++c)
        linear[c] = std::fmin(1.0, s.gain * std::pow(c / 31.0, gamma));
    for (int i = 0; i < COLOR_LUT_ENTRIES; ++i) {
        const double in[3] = {linear[i & 31], linear[(i >> 5) & 31], linear[(i >> 10) & 31]};
        for (int c = 0; c < 3; ++c) {
            double v = m[c][0] * in[0] + m[c][1] * in[1] + m[c][2] * in[2];
            v = std::fmin(std::fmax(v, 0.0), 1.0);
            v = v * (1.0 - s.black_lift) + s.black_lift;
            lut->bytes[i * 3 + c] = to_byte(srgb_encode(v));
        }
    }
    lut->bytes[COLOR_LUT_BYTES - 1] = 0;
}

} // namespace

extern "C" ColorLut* color_lut_create(const ColorLutConfig* config) {
    auto* lut = static_cast<ColorLut*>(std::malloc(sizeof(ColorLut)));
    if (!lut) return nullptr;
    if (!config || config->kind < SCREEN_CRT || config->kind > SCREEN_TRINITRON)
        fill_passthrough(lut);
    else
        fill_screen(lut, kScreens[config->kind], config->gamma_adjust, config->wide_gamut == 1);
    return lut;
}

extern "C" void color_lut_destroy(ColorLut* lut) {
    std::free(lut);
}

extern "C" int color_lut_is_passthrough(const ColorLut* lut) {
    return lut ? lut->bytes[COLOR_LUT_BYTES - 1] : 0;
}

extern "C" void color_lut_map555(const ColorLut* lut, uint16_t pixel, uint8_t* r, uint8_t* g,
                                 uint8_t* b) {
    const uint8_t* e = lut->bytes + (pixel & 0x7FFF) * 3;
    *r = e[0];
    *g = e[1];
    *b = e[2];
}

extern "C" const uint8_t* color_lut_bytes(const ColorLut* lut) {
    return lut->bytes;
}
