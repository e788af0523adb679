/*
 * Checks how the gr_ calls travel through a GrBackend, a struct with a name followed by function
 * pointers, and what happens when the installed table changes. The tests put recording or cut-down
 * tables in place of the real ones, make gr_ calls and compare the names or pixels that come out.
 * The installed table, the reference table and the record vectors are global, so a test installs
 * its table first, then clears the record, then calls. Whatever a test leaves installed is seen by
 * the next one unless TearDown or the test itself puts it back.
 */
#include "render/gl_backend.h"
#include "render/gr_select.h"
#include "render/sw_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

class BackendTableTest : public ::testing::Test {
  protected:
    // Runs after the test body has returned, when its locals are already gone. It resets the
    // installed table and the choice but not the reference table, so a test that replaces that one
    // must restore it itself.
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
    // The order of the cases matters: choice 1 leaves backend 1 active, so the 0 expected after
    // choice 2 shows a real switch back to software and not just an unchanged start value. Choice
    // 7 names no backend and falls back without a message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        CaptureStdout();
        gr_set_backend(c.choice);
        EXPECT_EQ(GetCapturedStdout(), c.message);
        EXPECT_EQ(gr_backend(), c.effective);
        EXPECT_EQ(gr_wide_supported(), 1);
    }
}

// The slots after the name, as an array of pointers.
const void* const* slots_of(const GrBackend& t) {
    // Depends on init being the first member after the name and on the slots following it without
    // gaps, each the size of a void pointer. The results are only compared with null, never
    // called.
    return reinterpret_cast<const void* const*>(&t.init);
}
// With 8-byte pointers, 38 slots and the name take 312 bytes, and (312 - 8) / 8 gives 38.
constexpr size_t kSlots = (sizeof(GrBackend) - sizeof(const char*)) / sizeof(void*);

TEST_F(BackendTableTest, EveryTableIsNamedAndFillsEverySlot) {
    // Pins the count, so adding a slot to GrBackend fails here until the number is raised; the
    // recording list and the forwarder cases below need the new slot too.
    ASSERT_EQ(kSlots, 38u);
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
    struct Case {
        const GrBackend* table;
        const char* name;
    } cases[] = {{&GL_BACKEND, "opengl"}, {&SW_BACKEND, "software"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.table->name, c.name);
        // EXPECT rather than ASSERT, so one run lists all the empty slots of both tables.
        for (size_t i = 0; i < kSlots; ++i)
            EXPECT_NE(slots_of(*c.table)[i], nullptr) << "slot " << i;
    }
}

// A table whose every slot records its own name: what the GPU core's calls reach.
std::vector<std::string> s_reached;
// Indexed by the Slot template argument: record_slot fills an entry when a table is built and
// reach reads it when the slot is called.
const char* s_slot_names[kSlots];

// A plain function pointer carries no data, so the slot's index is baked into the type and each
// slot gets its own instantiation. Slots that return a value give back a zero value.
template <int Slot, class R, class... A> R reach(A...) {
    s_reached.push_back(s_slot_names[Slot]);
    if constexpr (!std::is_void_v<R>) return R{};
}
// R and A are deduced from the slot's own type, so the matching reach is chosen without spelling
// out any signature. The slot is taken by reference because the pointer inside the table is what
// gets overwritten.
template <int Slot, class R, class... A> void record_slot(R (*&slot)(A...), const char* name) {
    s_slot_names[Slot] = name;
    slot = &reach<Slot, R, A...>;
}

GrBackend recording_table() {
    // Starts with null slots, so one missing from the list below stays null and is caught by the
    // test that walks the table.
    GrBackend t{};
    t.name = "recording";
    // __COUNTER__ grows by one at each expansion. If it yields n here, kFirst is n + 1 and the
    // next expansion also yields n + 1, so init gets index 0, set_scale 1 and wide_dump_full 37.
    // Another use of __COUNTER__ in between would shift the indices, and the last could pass the
    // end of s_slot_names.
    constexpr int kFirst = __COUNTER__ + 1;
#define CORVANE_RECORD(slot) record_slot<__COUNTER__ - kFirst>(t.slot, #slot)
    CORVANE_RECORD(init);
    CORVANE_RECORD(set_scale);
    CORVANE_RECORD(scale);
    CORVANE_RECORD(set_texture_filter);
    CORVANE_RECORD(texture_filter);
    CORVANE_RECORD(set_semi_transparency);
    CORVANE_RECORD(set_mask_bits);
    CORVANE_RECORD(set_texture_window);
    CORVANE_RECORD(set_color_modulation);
    CORVANE_RECORD(set_precise_triangle);
    CORVANE_RECORD(set_perspective_triangle);
    CORVANE_RECORD(fill_rect);
    CORVANE_RECORD(copy_rect);
    CORVANE_RECORD(draw_flat_triangle);
    CORVANE_RECORD(draw_gouraud_triangle);
    CORVANE_RECORD(draw_textured_triangle);
    CORVANE_RECORD(draw_shaded_textured_triangle);
    CORVANE_RECORD(draw_flat_rect);
    CORVANE_RECORD(draw_textured_rect);
    CORVANE_RECORD(draw_textured_rect_scaled);
    CORVANE_RECORD(draw_line);
    CORVANE_RECORD(draw_shaded_line);
    CORVANE_RECORD(render_display);
    CORVANE_RECORD(render_display_hires);
    CORVANE_RECORD(vram_write);
    CORVANE_RECORD(vram_read);
    CORVANE_RECORD(vram_transfer_in);
    CORVANE_RECORD(vram_transfer_out);
    CORVANE_RECORD(set_draw_area);
    CORVANE_RECORD(get_draw_area);
    CORVANE_RECORD(set_draw_offset);
    CORVANE_RECORD(wide_configure);
    CORVANE_RECORD(wide_set_target);
    CORVANE_RECORD(wide_disable_target);
    CORVANE_RECORD(wide_clear);
    CORVANE_RECORD(wide_clear_margins);
    CORVANE_RECORD(render_wide_display);
    CORVANE_RECORD(wide_dump_full);
#undef CORVANE_RECORD
    return t;
}

TEST_F(BackendTableTest, EveryForwarderReachesItsOwnSlot) {
    // Static so that the table outlives the test body, since TearDown replaces it only afterwards.
    static const GrBackend table = recording_table();
    for (size_t i = 0; i < kSlots; ++i)
        ASSERT_NE(slots_of(table)[i], nullptr) << "slot " << i << " left out of the recording";
    gr_set_backend_table(&table);
    uint32_t out[16] = {};
    uint16_t pixels[4] = {};
    int a = 0, b = 0, c = 0, d = 0;
    struct Case {
        const char* slot;
        void (*call)();
    } cases[] = {
        {"init", [] { gr_init(nullptr); }},
        {"set_scale", [] { gr_set_scale(2); }},
        {"scale", [] { gr_scale(); }},
        {"set_texture_filter", [] { gr_set_texture_filter(1); }},
        {"texture_filter", [] { gr_texture_filter(); }},
        {"set_semi_transparency", [] { gr_set_semi_transparency(1, 2); }},
        {"set_mask_bits", [] { gr_set_mask_bits(1, 0); }},
        {"set_texture_window", [] { gr_set_texture_window(0x12345); }},
        {"set_color_modulation", [] { gr_set_color_modulation(1, 2, 3, 0); }},
        {"set_precise_triangle", [] { gr_set_precise_triangle(1, 0, 0, 1, 1, 2, 2); }},
        {"set_perspective_triangle", [] { gr_set_perspective_triangle(1, 1, 1, 1); }},
        {"fill_rect", [] { gr_fill_rect(0, 0, 4, 4, 1); }},
        {"copy_rect", [] { gr_copy_rect(0, 0, 8, 8, 4, 4); }},
        {"draw_flat_triangle", [] { gr_draw_flat_triangle(0, 0, 4, 0, 0, 4, 1); }},
        {"draw_gouraud_triangle", [] { gr_draw_gouraud_triangle(0, 0, 1, 4, 0, 2, 0, 4, 3); }},
        {"draw_textured_triangle",
         [] { gr_draw_textured_triangle(0, 0, 0, 0, 4, 0, 4, 0, 0, 4, 0, 4, 0, 0, 0); }},
        {"draw_shaded_textured_triangle",
         [] {
             gr_draw_shaded_textured_triangle(0, 0, 0, 0, 1, 4, 0, 4, 0, 2, 0, 4, 0, 4, 3, 0, 0, 0,
                                              0);
         }},
        {"draw_flat_rect", [] { gr_draw_flat_rect(0, 0, 4, 4, 1); }},
        {"draw_textured_rect", [] { gr_draw_textured_rect(0, 0, 4, 4, 0, 0, 0, 0, 0); }},
        {"draw_textured_rect_scaled",
         [] { gr_draw_textured_rect_scaled(0, 0, 4, 4, 0, 0, 8, 8, 0, 0, 0); }},
        {"draw_line", [] { gr_draw_line(0, 0, 4, 4, 1); }},
        {"draw_shaded_line", [] { gr_draw_shaded_line(0, 0, 1, 4, 4, 2); }},
        {"vram_write", [] { gr_vram_write(1, 2, 3); }},
        {"vram_read", [] { gr_vram_read(1, 2); }},
        {"set_draw_offset", [] { gr_set_draw_offset(5, 6); }},
        {"wide_configure", [] { gr_wide_configure(424, 52); }},
        {"wide_set_target", [] { gr_wide_set_target(0); }},
        {"wide_disable_target", [] { gr_wide_disable_target(); }},
        {"wide_clear", [] { gr_wide_clear(0, 0, 240, 0); }},
        {"wide_clear_margins", [] { gr_wide_clear_margins(0, 0, 240, 0, 3); }},
        {"set_draw_area", [] { gr_set_draw_area(0, 0, 319, 239); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.slot);
        // Also drops what installing the table recorded, because a newly installed table gets
        // state replayed into it.
        s_reached.clear();
        k.call();
        // Comparing the whole vector catches a wrong slot, a missing call and an extra one alike.
        EXPECT_EQ(s_reached, (std::vector<std::string>{k.slot}));
    }
    // The forwarders that take buffers.
    const auto reached_only = [](const char* slot) {
        EXPECT_EQ(s_reached, (std::vector<std::string>{slot}));
        s_reached.clear();
    };
    // The last case of the loop left its own name in the record.
    s_reached.clear();
    gr_render_display(out, 4, 0, 0, 2, 2);
    reached_only("render_display");
    gr_render_display_hires(out, 4, 0, 0, 2, 2);
    reached_only("render_display_hires");
    gr_vram_transfer_in(0, 0, 2, 2, pixels);
    reached_only("vram_transfer_in");
    gr_vram_transfer_out(0, 0, 2, 2, pixels);
    reached_only("vram_transfer_out");
    gr_get_draw_area(&a, &b, &c, &d);
    reached_only("get_draw_area");
    gr_render_wide_display(out, 16, 0, 0, 1);
    reached_only("render_wide_display");
    gr_wide_dump_full(out, 16, &a, &b, 0);
    reached_only("wide_dump_full");
}

TEST_F(BackendTableTest, ANewTableGetsTheDrawingStateReplayed) {
    static const GrBackend table = recording_table();
    std::vector<uint16_t> vram(1024 * 512, 0);
    // These four calls go to the default table; their values must be remembered outside it for the
    // recorder to receive them later.
    gr_init(vram.data());
    gr_set_draw_area(1, 2, 300, 200);
    gr_set_mask_bits(1, 1);
    gr_set_texture_window(0x1234);
    s_reached.clear();
    gr_set_backend_table(&table);
    // The list is exact and ordered: init comes first, so the new table has its VRAM before any
    // drawing state.
    EXPECT_EQ(s_reached, (std::vector<std::string>{"init", "set_draw_area", "set_mask_bits",
                                                   "set_texture_window"}));
    s_reached.clear();
    gr_set_backend_table(&table);
    EXPECT_TRUE(s_reached.empty()) << "the same table again replays nothing";
    // The recorder has to go first: with it still installed, gr_init(nullptr) would reach only the
    // recorder, and the default table could keep a pointer into the vector that is about to be
    // freed.
    gr_set_backend_table(nullptr);
    gr_init(nullptr);
}

// A table with only the mandatory slots, recording what reached it.
std::vector<std::string> s_calls;

GrBackend minimal_table() {
    // Copies the software table and then empties nine slots, so the remaining ones still work. The
    // two replaced below make it visible that this table, not the software one, was called.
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
    // -1 is a value no dump would report as a width, so finding it unchanged shows that the
    // skipped call left its outputs alone.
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
    // Exactly one entry: the skipped calls above wrote nothing through this table, and the filled
    // slot was still reached.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"write 5,6=7"}));
}

TEST_F(BackendTableTest, ForwardersReachTheSoftwareTableByDefault) {
    std::vector<uint16_t> vram(1024 * 512, 0);
    gr_init(vram.data());
    // Coordinates wrap at 1024 by 512: x 1030 becomes 6 and y 515 becomes 3, which is the element
    // 3 * 1024 + 6 checked next.
    gr_vram_write(1030, 515, 0x1234);
    EXPECT_EQ(vram[3 * 1024 + 6], 0x1234);
    EXPECT_EQ(gr_vram_read(6, 3), 0x1234);
    uint32_t out = 0;
    EXPECT_EQ(gr_render_display(&out, 4, 6, 3, 1, 1), 1);
    // 0x1234 holds the 5-bit channels 20, 17 and 4, lowest bits first. Each widens to 8 bits as (c
    // << 3) | (c >> 2), giving 0xA5, 0x8C and 0x21, placed from the high byte down below an alpha
    // of 0xFF.
    EXPECT_EQ(out, 0xFFA58C21u);
    // Lets go of the vector's memory before it is freed at the end of the test.
    gr_init(nullptr);
}

// The GPU model cannot name the software rasterizer: until start-up installs it as the reference
// table a stand-in draws nothing and reads zeroes, and the rasterizer, once installed, gets the
// VRAM and drawing state the GPU had already handed over.
TEST_F(BackendTableTest, TheStandInDrawsNothingUntilStartUpInstallsTheSoftwareTable) {
    std::vector<uint16_t> vram(1024 * 512, 0);
    gr_set_reference_table(nullptr, nullptr);
    gr_init(vram.data());
    gr_set_draw_area(1, 2, 300, 200);
    gr_vram_write(6, 3, 0x1234);
    uint32_t out = 7;
    EXPECT_EQ(gr_render_display(&out, 4, 6, 3, 1, 1), 0);
    EXPECT_EQ(vram[3 * 1024 + 6], 0);
    EXPECT_EQ(gr_vram_read(6, 3), 0);
    EXPECT_EQ(gr_wide_supported(), 0);
    EXPECT_EQ(gr_reference_perspective_triangles(), 0u);

    // No second gr_init or gr_set_draw_area follows, so the area read back and the write landing
    // in vram can only come from state handed over here. It also restores the reference table for
    // later tests, which TearDown does not do.
    gr_backends_install();
    int area[4] = {};
    gr_get_draw_area(&area[0], &area[1], &area[2], &area[3]);
    EXPECT_EQ(std::vector<int>(area, area + 4), (std::vector<int>{1, 2, 300, 200}));
    gr_vram_write(6, 3, 0x1234);
    EXPECT_EQ(vram[3 * 1024 + 6], 0x1234);
    EXPECT_EQ(gr_wide_supported(), 1);
    EXPECT_EQ(gr_reference_perspective_triangles(), sw_perspective_triangle_count());
    gr_init(nullptr);
}

} // namespace
