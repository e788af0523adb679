#include "render/gl_backend.h"
#include "render/gr_backend.h"
#include "render/sw_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

class BackendTableTest : public ::testing::Test {
  protected:
    void TearDown() override {
        gr_set_backend_table(nullptr);
        gr_set_backend(0);
    }
};

TEST_F(BackendTableTest, SelectionFallsBackToSoftware) {
    struct Case {
        int choice;
        const char* message;
        int effective;
    } cases[] = {
        {0, "", 0},
        {7, "", 0},
        {1, "corvane: renderer = opengl (opengl)\n", 1},
        {2,
         "corvane: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to "
         "software\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        CaptureStdout();
        gr_set_backend(c.choice);
        EXPECT_EQ(GetCapturedStdout(), c.message);
        EXPECT_EQ(gr_backend(), c.effective);
        EXPECT_EQ(gr_wide_supported(), 1);
    }
}

TEST_F(BackendTableTest, OpenGlTableIsNamedAndFillsEverySlot) {
    EXPECT_STREQ(GL_BACKEND.name, "opengl");
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
    const void* const* slots = reinterpret_cast<const void* const*>(&GL_BACKEND.init);
    for (size_t i = 0; i < 38; ++i)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

TEST_F(BackendTableTest, SoftwareTableIsNamedAndFillsEverySlot) {
    EXPECT_STREQ(SW_BACKEND.name, "software");
    const void* const* slots = reinterpret_cast<const void* const*>(&SW_BACKEND.init);
    const size_t count = (sizeof(GrBackend) - sizeof(const char*)) / sizeof(void*);
    ASSERT_EQ(count, 38u);
    for (size_t i = 0; i < count; ++i)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
    // The slot order is a contract with the GPU core: spot-check both ends and the middle.
    EXPECT_EQ(SW_BACKEND.init, &sw_renderer_init);
    EXPECT_EQ(SW_BACKEND.set_perspective_triangle, &sw_set_perspective_triangle);
    EXPECT_EQ(SW_BACKEND.draw_shaded_line, &sw_draw_shaded_line);
    EXPECT_EQ(SW_BACKEND.set_draw_offset, &sw_set_draw_offset);
    EXPECT_EQ(SW_BACKEND.wide_dump_full, &sw_wide_dump_full);
}

// A table with only the mandatory slots, recording what reached it.
std::vector<std::string> s_calls;

GrBackend minimal_table() {
    GrBackend t = SW_BACKEND;
    t.name = "minimal";
    t.set_precise_triangle = nullptr;
    t.set_perspective_triangle = nullptr;
    t.wide_configure = nullptr;
    t.wide_set_target = nullptr;
    t.wide_disable_target = nullptr;
    t.wide_clear = nullptr;
    t.wide_clear_margins = nullptr;
    t.render_wide_display = nullptr;
    t.wide_dump_full = nullptr;
    t.vram_write = [](int x, int y, uint16_t v) {
        s_calls.push_back("write " + std::to_string(x) + "," + std::to_string(y) + "=" +
                          std::to_string(v));
    };
    t.scale = [] { return 3; };
    return t;
}

TEST_F(BackendTableTest, ForwardersSkipEmptyOptionalSlots) {
    static const GrBackend table = minimal_table();
    s_calls.clear();
    gr_set_backend_table(&table);
    EXPECT_EQ(gr_wide_supported(), 0);
    uint32_t out[4] = {};
    int w = -1, h = -1;
    EXPECT_EQ(gr_render_wide_display(out, 16, 0, 0, 1), 0);
    EXPECT_EQ(gr_wide_dump_full(out, 4, &w, &h, 0), 0);
    EXPECT_EQ(w, -1);
    gr_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    gr_set_perspective_triangle(1, 1, 1, 1);
    gr_wide_configure(424, 52);
    gr_wide_set_target(0);
    gr_wide_disable_target();
    gr_wide_clear(0, 0, 240, 0);
    gr_wide_clear_margins(0, 0, 240, 0, 3);
    EXPECT_EQ(sw_wide_width(), 0) << "the software table must not have been reached";
    gr_vram_write(5, 6, 7);
    EXPECT_EQ(gr_scale(), 3);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"write 5,6=7"}));
}

TEST_F(BackendTableTest, ForwardersReachTheSoftwareTableByDefault) {
    std::vector<uint16_t> vram(1024 * 512, 0);
    gr_init(vram.data());
    gr_vram_write(1030, 515, 0x1234);
    EXPECT_EQ(vram[3 * 1024 + 6], 0x1234);
    EXPECT_EQ(gr_vram_read(6, 3), 0x1234);
    uint32_t out = 0;
    EXPECT_EQ(gr_render_display(&out, 4, 6, 3, 1, 1), 1);
    EXPECT_EQ(out, 0xFFA58C21u);
    gr_init(nullptr);
}

} // namespace
