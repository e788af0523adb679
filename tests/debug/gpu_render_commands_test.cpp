// The GPU, widescreen, VRAM-ring and renderer debug commands over seeded state, without a GL
// pipeline (the program-level test runs them under a virtual display with one).
#include "debug/machine_commands.h"
#include "frontend/mod_setters.h"
#include "gpu/gpu.h"
#include "core/cpu/gte/gte_side_controls.h"
#include "gpu/pgxp.h"
#include "gpu/gpu_captures.h"
#include "gpu/widescreen_backdrop.h"
#include "gpu/widescreen_debug.h"
#include "render/gl_diag.h"
#include "tests/debug/machine_commands_fixture.h"
#include "tests/support/widescreen_sites_reset.h"

namespace {

// Drives debug command handlers straight from JSON requests and compares their replies, over GPU,
// widescreen and VRAM state that the fixture puts in a known condition. Fixed replies sit in
// tables of handler, request and exact text, while replies with variable or numerous fields go
// through serve and are read back from reply.json. The handlers change settings that outlive a
// test, so the setup saves what it finds and the teardown puts it back. Rows and calls within a
// test run in order and depend on it, because many read back what an earlier one set.
class GpuRenderCommandsTest : public MachineCommandsTest {
  protected:
    void SetUp() override {
        MachineCommandsTest::SetUp();
        gpu_reset_state(1);
        reset_widescreen_sites();
        // Saved before the test body runs, since the requests below overwrite both settings;
        // TearDown writes these values back.
        saved_native_wide_ = psx_ws_get_native_wide();
        saved_margin_ = ws_backdrop()->margin;
    }
    void TearDown() override {
        reset_widescreen_sites();
        // The aspect rows leave 16:9 behind; 4:3 is the ratio that turns the squash off.
        gte_set_display_aspect(4, 3);
        gte_ws_set_dome_expand(0, 0, 0);
        psx_ws_set_native_wide(saved_native_wide_);
        ws_backdrop()->margin = saved_margin_;
        // A test body that stops between the census "on" and "off" requests would otherwise leave
        // the census running for the next test.
        gpu_ws_census_set(0);
        gpu_reset_state(1);
        // The base class goes last, mirroring SetUp, so the restoring above still happens inside
        // its environment.
        MachineCommandsTest::TearDown();
    }
    int saved_native_wide_ = 0;
    int32_t saved_margin_ = 0;
};

TEST_F(GpuRenderCommandsTest, GeometryAndWidescreenSwitches) {
    // A rejected or empty request must leave the setting alone, which the following row often
    // shows: after margin -1, the empty request reports -1 again. Switches are normalised, so
    // tag_rects 3 is reported as 1.
    const Golden rows[] = {
        {handle_ws_aspect, R"({"num":4,"den":0})",
         "{\"id\":7,\"ok\":false,\"error\":\"need num>0 den>0 (4 3 = squash off)\"}\n"},
        {handle_ws_aspect, R"({"den":9})",
         "{\"id\":7,\"ok\":false,\"error\":\"need num>0 den>0 (4 3 = squash off)\"}\n"},
        {handle_ws_aspect, R"({"num":16,"den":9})",
         "{\"id\":7,\"ok\":true,\"num\":16,\"den\":9}\n"},
        {handle_ws_margin, R"({"value":-2})",
         "{\"id\":7,\"ok\":false,\"error\":\"missing value (>=0 to force, -1 to clear)\"}\n"},
        {handle_ws_margin, "{}",
         "{\"id\":7,\"ok\":false,\"error\":\"missing value (>=0 to force, -1 to clear)\"}\n"},
        {handle_ws_hud_mode, R"({"tag_rects":-1})",
         "{\"id\":7,\"ok\":false,\"error\":\"missing tag_rects (0|1)\"}\n"},
        {handle_ws_hud_mode, R"({"tag_rects":3})", "{\"id\":7,\"ok\":true,\"tag_rects\":1}\n"},
        {handle_ws_hud_mode, R"({"tag_rects":0})", "{\"id\":7,\"ok\":true,\"tag_rects\":0}\n"},
        {handle_ws_backdrop_margin, R"({"m":-1})",
         "{\"id\":7,\"ok\":true,\"margin\":-1,\"mode\":\"whole-row\"}\n"},
        {handle_ws_backdrop_margin, "{}",
         "{\"id\":7,\"ok\":true,\"margin\":-1,\"mode\":\"whole-row\"}\n"},
        // The marker of a missing value cannot be set.
        {handle_ws_backdrop_margin, R"({"m":-123456789})",
         "{\"id\":7,\"ok\":true,\"margin\":-1,\"mode\":\"whole-row\"}\n"},
        {handle_ws_backdrop_margin, R"({"m":0})",
         "{\"id\":7,\"ok\":true,\"margin\":0,\"mode\":\"off\"}\n"},
        {handle_ws_backdrop_margin, R"({"m":8})",
         "{\"id\":7,\"ok\":true,\"margin\":8,\"mode\":\"widen-cols\"}\n"},
        {handle_ws_dome, "{}", "{\"id\":7,\"ok\":true,\"on\":1,\"num\":16,\"den\":9}\n"},
        {handle_ws_aspect_cone_site, "{}",
         "{\"id\":7,\"ok\":false,\"error\":\"missing address\"}\n"},
        {handle_ws_aspect_cone_site, R"({"address":"80012345"})",
         "{\"id\":7,\"ok\":false,\"error\":\"aspect-cone site not configured\"}\n"},
        {handle_ws_census, R"({"action":"on"})", "{\"id\":7,\"ok\":true,\"on\":1,\"seq\":0}\n"},
        {handle_ws_census, R"({"action":"ON"})",
         "{\"id\":7,\"ok\":false,\"error\":\"missing start/end (or action on|off)\"}\n"},
        {handle_ws_census, R"({"start":0,"end":10,"out":"../census.csv"})",
         "{\"id\":7,\"ok\":false,\"error\":\"census dump: out must be a plain file name\"}\n"},
        {handle_ws_census, R"({"action":"off"})", "{\"id\":7,\"ok\":true,\"on\":0,\"seq\":0}\n"},
        // The dump goes to the diagnostics folder, its name echoed.
        {handle_ws_census, R"({"start":0,"end":10})",
         "{\"id\":7,\"ok\":true,\"rows\":0,\"path\":\"psx_census.csv\",\"seq\":0}\n"},
    };
    check(rows, std::size(rows));
    // The helper yields "<invalid>" for text that does not parse as JSON, so this shows the dump
    // is not JSON; the header check below pins its columns, which are written even with zero rows.
    EXPECT_EQ(py_json(dir() / "diagnostics/psx_census.csv", "0"), "<invalid>"); // a CSV file
    std::ifstream census(dir() / "diagnostics/psx_census.csv");
    std::string header;
    std::getline(census, header);
    EXPECT_EQ(header, "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged");
    serve(handle_kel7_freshfix, "{}");
    EXPECT_EQ(py_json("reply.json", "d['validate_total'], d['validate_bad']"), "0 -1");
    serve(handle_ws_margin, R"({"value":12})");
    EXPECT_EQ(py_json("reply.json", "d['ok'], d['override']"), "True 12");
    serve(handle_ws_nw, R"({"on":0})");
    EXPECT_EQ(py_json("reply.json", "d['native_wide']"), "0");
    // Any nonzero value counts as on: 7 is reported as 1.
    serve(handle_ws_nw, R"({"on":7})");
    EXPECT_EQ(py_json("reply.json", "d['native_wide']"), "1");

    // Geometry on without "texture" re-applies the texture switch, which derives PGXP.
    gpu_texture_correction_set(0);
    // Texture correction was just switched off, so an enabled PGXP here can only come from the
    // geometry switch.
    serve(handle_pgxp, R"({"geometry":1})");
    EXPECT_TRUE(gte_geometry_correction_enabled());
    EXPECT_EQ(py_json("reply.json", "d['enabled']"), "1");
    // The tolerance is accepted as a quoted number. The next request sends "x", which is no
    // number, and must leave 0.5 in place.
    serve(handle_pgxp, R"({"geometry":0,"tolerance": "0.5"})");
    EXPECT_EQ(py_json("reply.json", "d['enabled'], d['tolerance']"), "0 0.5");
    serve(handle_pgxp, R"({"tolerance":"x"})");
    EXPECT_EQ(py_json("reply.json", "d['tolerance']"), "0.5");

    // Only the start of these replies is fixed here: rfind with position 0 can match nowhere but
    // at the beginning, so a result of 0 means the reply opens with the id and ok.
    for (void (*handler)(int, const char*) :
         {handle_gpu_state, handle_geom_correction, handle_kernel_bless, handle_ws_backdrop_ring,
          handle_ws_backdrop_stretch, handle_ws_dbg_stretch, handle_ws_far_threshold,
          handle_ws_dome_probe})
        EXPECT_EQ(serve(handler, "{}").rfind("{\"id\":7,\"ok\":true,", 0), 0u);
    serve(handle_gpu_state, "{}");
    EXPECT_EQ(py_json("reply.json", "d['depth'], d['draw_area'], len(d['ws']['aspect_cone']"
                                    "['queue_highwater']), d['ws']['squash']"),
              "15 [0, 0, 0, 0] 3 [1, 1]");
    // Both strings are read as hexadecimal and cut down: the address loses its top bits, A0001000
    // becoming 00001000, and the clut keeps its low 16 bits, 12345 becoming 2345.
    serve(handle_ws_dbg_stretch, R"({"lo":"A0001000","clut":"12345"})");
    EXPECT_EQ(py_json("reply.json", "d['lo'], d['clut']"), "00001000 2345");
}

TEST_F(GpuRenderCommandsTest, VramPeekAndPresentationRings) {
    uint16_t* vram = gpu_get_vram();
    for (int x = 0; x < 8; ++x)
        vram[x] = uint16_t(0x1000 + x);
    // A row is 1024 pixels wide, so these are the last pixel of row 0 and the first of row 1. In
    // the peek at x 1020, beef comes fourth and the next pixel must be 0000; 7fff there would mean
    // the read ran on into row 1.
    vram[1023] = 0xBEEF;
    vram[1024] = 0x7FFF;
    const Golden rows[] = {
        {handle_vram_peek, "{}",
         "{\"id\":7,\"ok\":true,\"x\":0,\"y\":0,\"w\":8,\"h\":1,\"hex\":"
         "\"10001001100210031004100510061007\"}\n"},
        // Pixels past the row's end read 0.
        {handle_vram_peek, R"({"x":1020,"w":8})",
         "{\"id\":7,\"ok\":true,\"x\":1020,\"y\":0,\"w\":8,\"h\":1,\"hex\":"
         "\"000000000000beef0000000000000000\"}\n"},
        {handle_gl_coh_ring, R"({"n":0})", "{\"id\":7,\"ok\":true,\"total\":0,\"events\":[]}\n"},
        {handle_present_ring, R"({"n":10000})",
         "{\"id\":7,\"ok\":true,\"total\":0,\"events\":[]}\n"},
    };
    check(rows, std::size(rows));
    // The current time differs on every run, so only its type is checked.
    serve(handle_gl_present_ring, "{}");
    EXPECT_EQ(py_json("reply.json", "d['total'], d['events'], type(d['now_ms']).__name__"),
              "0 [] int");
    // The size is clamped, width 0 to 1 and height 500 to 128, giving 128 pixels of four hex
    // digits, or 512 characters. With one pixel per row, digits 4 to 7 are the first pixel of row
    // 1, the 7fff stored above.
    serve(handle_vram_peek, R"({"x":0,"y":"0","w":0,"h":500})");
    EXPECT_EQ(py_json("reply.json", "d['w'], d['h'], len(d['hex']), d['hex'][4:8]"),
              "1 128 512 7fff");
}

TEST_F(GpuRenderCommandsTest, RendererCommandsWithoutAGlPipeline) {
    // For the ablation mode, -1 or no value only reports the current one, while the out-of-range 7
    // falls back to 0. The fast switch likewise ignores -1 and stores 5 as 1. The empty expected
    // text means that handler sends no reply at all.
    const Golden rows[] = {
        {handle_frame_perf, "{}",
         "{\"id\":7,\"ok\":false,\"error\":\"no frame_perf samples (GL timer queries "
         "unavailable, or no GL frames yet)\"}\n"},
        {handle_gl_ws_ablate, R"({"mode":2})", "{\"id\":7,\"ok\":true,\"mode\":2}\n"},
        {handle_gl_ws_ablate, R"({"mode":-1})", "{\"id\":7,\"ok\":true,\"mode\":2}\n"},
        {handle_gl_ws_ablate, R"({"mode":7})", "{\"id\":7,\"ok\":true,\"mode\":0}\n"},
        {handle_gl_ws_ablate, "{}", "{\"id\":7,\"ok\":true,\"mode\":0}\n"},
        {handle_gl_wide_fast, R"({"on":5})", "{\"id\":7,\"ok\":true,\"on\":1}\n"},
        {handle_gl_wide_fast, R"({"on":-1})", "{\"id\":7,\"ok\":true,\"on\":1}\n"},
        {handle_gl_wide_fast, R"({"on":0})", "{\"id\":7,\"ok\":true,\"on\":0}\n"},
        {handle_synth_recurse, "{}", ""},
        {handle_gl_fbo_peek, "{}",
         "{\"id\":7,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n"},
        {handle_gl_vram_diff, "{}", "{\"id\":7,\"ok\":false,\"error\":\"GL pipeline inactive\"}\n"},
    };
    check(rows, std::size(rows));
    // Interpolation still answers ok without a pipeline, reporting itself disabled with no
    // history, unlike the peek and diff commands, which fail.
    serve(handle_gl_interp, "{}");
    EXPECT_EQ(py_json("reply.json", "d['ok'], d['enabled'], d['history']"), "True 0 0");
}

} // namespace
