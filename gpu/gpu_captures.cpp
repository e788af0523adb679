// Least form of the GPU debug captures: nothing is kept until the debug server asks for them.
#include "gpu/gpu_captures.h"

extern "C" {
int32_t s_texture_correction_enabled = 0;
}

extern "C" uint32_t gp0_ring_record(const uint32_t* words, int count) {
    (void)words;
    (void)count;
    return 0;
}

extern "C" void gpu_a0_history_open(int x, int y, int w, int h) {
    (void)x;
    (void)y;
    (void)w;
    (void)h;
}

extern "C" void gpu_a0_history_word(uint32_t word) {
    (void)word;
}

extern "C" void gpu_c0_history_open(int x, int y, int w, int h) {
    (void)x;
    (void)y;
    (void)w;
    (void)h;
}

extern "C" void gpu_c0_history_word(uint32_t word) {
    (void)word;
}

extern "C" void gpu_shaded_quad_capture_note(const uint32_t* words, const int32_t x[4],
                                             const int32_t y[4]) {
    (void)words;
    (void)x;
    (void)y;
}

extern "C" void ws_census_note(const uint32_t* words, int count) {
    (void)words;
    (void)count;
}
