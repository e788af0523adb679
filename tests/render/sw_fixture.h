#pragma once
// A fresh software rasterizer over a zeroed VRAM for every test.
#include "gpu/vram_dirty.h"
#include "gpu/widescreen.h"
#include "render/sw_raster.h"
#include "render/sw_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class SwRasterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vram_.assign(1024 * 512, 0);
        sw_renderer_set_scale(1);
        sw_wide_configure(0, 0);
        sw_renderer_init(vram_.data());
        swr::g_uv_lim = swr::UvLimits{};
        sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        sw_set_perspective_triangle(0, 0, 0, 0);
        gpu_vram_dirty_set_tracking(0);
        ws_layer()->bd_stretch_on = 1;
        ws_layer()->bd_stretch_pct = 0;
    }
    void TearDown() override {
        sw_renderer_set_scale(1);
        sw_wide_configure(0, 0);
        gpu_vram_dirty_set_tracking(0);
    }

    uint16_t& px(int x, int y) { return vram_[static_cast<size_t>(y) * 1024 + x]; }
    // Shadow pixel at multiplier n.
    static uint16_t hr(int x, int y) { return swr::g_hr[static_cast<size_t>(y) * swr::g_hr_w + x]; }
    // Pixels of one VRAM row in [x0, x1) whose value is not zero, as their columns.
    std::vector<int> lit_columns(int y, int x0 = 0, int x1 = 1024) {
        std::vector<int> cols;
        for (int x = x0; x < x1; ++x)
            if (px(x, y)) cols.push_back(x);
        return cols;
    }
    int count_nonzero() {
        int n = 0;
        for (uint16_t p : vram_)
            n += p != 0;
        return n;
    }

    std::vector<uint16_t> vram_;
};

// 15-bit colour from 5-bit channels.
constexpr uint16_t rgb15(int r, int g, int b) {
    return static_cast<uint16_t>(r | g << 5 | b << 10);
}
