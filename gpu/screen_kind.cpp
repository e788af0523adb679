// The screen kind the display readout emulates, and its table, rebuilt when the kind changes.
#include "config/env_switch.h"
#include "gpu/color_lut.h"
#include "gpu/gpu_internal.h"

#include <cstdlib>
#include <cstring>

namespace {

int s_screen_kind_cfg = SCREEN_RAW;
bool s_screen_lut_init = false;
ColorLut* s_screen_lut = nullptr;

// The switch is read at every rebuild so a test or a user can change it between kinds.
int effective_kind() {
    int kind = s_screen_kind_cfg;
    if (const char* text = psx_env_live("PSX_SCREEN")) screen_kind_from_name(text, &kind);
    return kind;
}

void rebuild() {
    s_screen_lut_init = true;
    color_lut_destroy(s_screen_lut);
    s_screen_lut = nullptr;
    const int kind = effective_kind();
    if (kind == SCREEN_RAW) return;
    const ColorLutConfig config{kind, -1.0, 0};
    s_screen_lut = color_lut_create(&config);
    if (s_screen_lut && color_lut_is_passthrough(s_screen_lut)) {
        color_lut_destroy(s_screen_lut);
        s_screen_lut = nullptr;
    }
}

} // namespace

extern "C" int screen_kind_from_name(const char* text, int* kind) {
    static const char* const kNames[4] = {"raw", "crt", "composite", "trinitron"};
    if (!text || !kind) return 0;
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(text, kNames[i]) == 0) {
            *kind = i;
            return 1;
        }
    return 0;
}

extern "C" void gpu_set_screen_kind(int kind) {
    if (kind < SCREEN_RAW || kind > SCREEN_TRINITRON) kind = SCREEN_RAW;
    if (kind == s_screen_kind_cfg) return;
    s_screen_kind_cfg = kind;
    s_screen_lut_init = false;
}

extern "C" int gpu_screen_map_active(void) {
    if (!s_screen_lut_init) rebuild();
    return s_screen_lut ? 1 : 0;
}

extern "C" int gpu_screen_map_pixel(uint16_t pixel, uint8_t* r, uint8_t* g, uint8_t* b) {
    if (!s_screen_lut_init) rebuild();
    if (!s_screen_lut) return 0;
    color_lut_map555(s_screen_lut, pixel, r, g, b);
    return 1;
}
