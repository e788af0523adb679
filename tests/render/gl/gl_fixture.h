#pragma once
// A GL pipeline on a hidden SDL window for every test, the GPU core wired to the GL table, and
// helpers to run the same GP0 words through the software rasterizer for comparison.
#include "gpu/gpu.h"
#include "render/gl_backend.h"
#include "render/gl_internal.h"
#include "render/gl_renderer.h"
#include "gpu/gr_backend.h"
#include "render/sw_renderer.h"

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// SDL video with the GL attributes the frontend requests; the window is hidden.
SDL_Window* gl_test_window(int width = 64, int height = 64);
void gl_test_window_close(SDL_Window* window);

class GlTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Builds the pipeline at the given scale; false (and a failure) when it cannot.
    bool start_gl(int scale = 1);

    // The GPU core over the GL table with VRAM cleared in every copy and the drawing area the
    // whole VRAM; the work counters start from zero.
    void reset_gpu_on_gl();
    // The GPU core over the software table, the same way.
    void reset_gpu_on_software();
    static void gp0(std::initializer_list<uint32_t> words);
    static void gp1(uint32_t word);
    // VRAM as the CPU side sees it after the GL picture was read back.
    std::vector<uint16_t> synced_vram();
    // The native 16-bit texture as GL holds it (pending draws are drawn and packed first).
    std::vector<uint16_t> gl_raw_words();

    SDL_Window* window_ = nullptr;
};

// Every word of a stream: "gp1"-prefixed words go to GP1, the others to GP0.
struct StreamWord {
    bool gp1;
    uint32_t value;
};
std::vector<StreamWord> read_stream_file(const std::string& path);
void run_stream(const std::vector<StreamWord>& words);
