// A Vulkan request in a build without Vulkan: the back end stays software and every Vulkan
// entry point is inert.
#include "gpu/gpu.h"
#include "render/gr_select.h"
#include "render/sw_renderer.h"
#include "render/vk_backend.h"
#include "render/vk_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

class VulkanRequestTest : public ::testing::Test {
  protected:
    void TearDown() override {
        gr_set_backend_table(nullptr);
        gr_set_backend(0);
        gpu_init();
    }
};

// The fallback message, then a fill drawn by the software rasterizer into the CPU VRAM.
TEST_F(VulkanRequestTest, RequestDrawsWithTheSoftwareBackEnd) {
    CaptureStdout();
    gr_set_backend(2);
    EXPECT_EQ(GetCapturedStdout(), "corvane: renderer = vulkan requested but unavailable "
                                   "\xE2\x80\x94 falling back to software\n");
    EXPECT_EQ(gr_backend(), 0);
    EXPECT_EQ(vk_backend_get(), nullptr);
    EXPECT_EQ(vk_renderer_init_context(), 0);
    gpu_init();
    // GP0 0x02 fill of 16 x 2 at (32, 8) with 24-bit colour 0x0000F8 (red 31).
    for (uint32_t w : {0x020000F8u, 8u << 16 | 32u, 2u << 16 | 16u})
        gpu_write_gp0(w);
    EXPECT_EQ(vram[8 * GPU_VRAM_WIDTH + 32], 0x001F);
    EXPECT_EQ(vram[9 * GPU_VRAM_WIDTH + 47], 0x001F);
    EXPECT_EQ(vram[10 * GPU_VRAM_WIDTH + 32], 0x0000);
}

// Every entry point can be called in any order without effect on the software VRAM.
TEST_F(VulkanRequestTest, EntryPointsAreInert) {
    gr_set_backend(0);
    gpu_init();
    vram[0] = 0x1234;
    const uint32_t pixels[4] = {0xFFFFFFFFu, 0, 0, 0};
    vk_renderer_set_present_mode(1);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 1, 0), 0);
    EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 1), 0);
    vk_renderer_present_cpu(pixels, 2, 2, 0, 1);
    vk_renderer_present_blank();
    vk_renderer_sync_cpu();
    vk_renderer_restage_vram_after_savestate();
    vk_renderer_shutdown();
    EXPECT_EQ(vram[0], 0x1234);
    EXPECT_EQ(gr_backend(), 0);
}

TEST_F(VulkanRequestTest, PerformanceJsonIsAnEmptyListWhenItFits) {
    struct Case {
        size_t size;
        int result;
        const char* text;
    } cases[] = {{0, 0, "xxxx"}, {2, 0, "xxxx"}, {3, 2, "[]"}, {64, 2, "[]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char buf[64];
        std::memset(buf, 'x', sizeof buf);
        buf[4] = '\0';
        EXPECT_EQ(vk_perf_json(buf, c.size), c.result);
        EXPECT_STREQ(buf, c.text);
    }
    EXPECT_EQ(vk_perf_json(nullptr, 16), 0);
}

} // namespace
