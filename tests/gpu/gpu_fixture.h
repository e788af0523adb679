#pragma once
// A freshly reset GPU over the software renderer, with a record of selected renderer calls.
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_vblank.h"

#include "core/interrupts.h"
#include "core/machine_reset.h"
#include "gpu/gr_backend.h"
#include "render/sw_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Renderer calls that change pixels, formatted "name(a,b,...)"; each is then passed on to the
// software renderer so VRAM shows the result too.
inline std::vector<std::string>& gpu_test_calls() {
    static std::vector<std::string> calls;
    return calls;
}

template <typename... Args> void gpu_test_note(const char* name, Args... args) {
    std::string s = std::string(name) + "(";
    bool first = true;
    for (long long v : {static_cast<long long>(args)...}) {
        s += (first ? "" : ",") + std::to_string(v);
        first = false;
    }
    gpu_test_calls().push_back(s + ")");
}

inline const GrBackend* gpu_test_backend() {
    static GrBackend table = [] {
        GrBackend t = SW_BACKEND;
        t.fill_rect = [](int x, int y, int w, int h, uint16_t c) {
            gpu_test_note("fill", x, y, w, h, c);
            SW_BACKEND.fill_rect(x, y, w, h, c);
        };
        t.copy_rect = [](int sx, int sy, int dx, int dy, int w, int h) {
            gpu_test_note("copy", sx, sy, dx, dy, w, h);
            SW_BACKEND.copy_rect(sx, sy, dx, dy, w, h);
        };
        t.draw_flat_triangle = [](int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
            gpu_test_note("tri", x0, y0, x1, y1, x2, y2, c);
            SW_BACKEND.draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
        };
        t.draw_flat_rect = [](int x, int y, int w, int h, uint16_t c) {
            gpu_test_note("rect", x, y, w, h, c);
            SW_BACKEND.draw_flat_rect(x, y, w, h, c);
        };
        t.draw_textured_rect = [](int x, int y, int w, int h, int u, int v, int cx, int cy,
                                  int tp) {
            gpu_test_note("trect", x, y, w, h, u, v, cx, cy, tp);
            SW_BACKEND.draw_textured_rect(x, y, w, h, u, v, cx, cy, tp);
        };
        t.draw_textured_rect_scaled = [](int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                         int cx, int cy, int tp) {
            gpu_test_note("trect_scaled", x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
            SW_BACKEND.draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
        };
        t.draw_line = [](int x0, int y0, int x1, int y1, uint16_t c) {
            gpu_test_note("line", x0, y0, x1, y1, c);
            SW_BACKEND.draw_line(x0, y0, x1, y1, c);
        };
        t.draw_shaded_line = [](int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
            gpu_test_note("sline", x0, y0, c0, x1, y1, c1);
            SW_BACKEND.draw_shaded_line(x0, y0, c0, x1, y1, c1);
        };
        t.set_precise_triangle = [](int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                    int32_t x2, int32_t y2) {
            gpu_test_note("precise", valid, x0, y0, x1, y1, x2, y2);
            SW_BACKEND.set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
        };
        return t;
    }();
    return &table;
}

inline void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words)
        gpu_write_gp0(w);
}

class GpuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gr_set_backend_table(gpu_test_backend());
        gpu_set_vblank_callback(nullptr);
        psx_machine_reset();
        // The list of display bases seen outlives gpu_init, as it outlives a GPU reset.
        gpu_core()->ws_fb_n = 0;
        for (uint32_t& base : gpu_core()->ws_fb_base)
            base = 0;
        gpu_test_calls().clear();
    }
    void TearDown() override { gr_set_backend_table(nullptr); }

    // Drawing area over the whole of VRAM, offset 0.
    static void open_draw_area() { gp0({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u}); }
    static uint16_t px(int x, int y) { return vram[y * GPU_VRAM_WIDTH + x]; }
    static std::vector<std::string> calls_named(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& c : gpu_test_calls())
            if (c.rfind(prefix + "(", 0) == 0) out.push_back(c);
        return out;
    }
};
