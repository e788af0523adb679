// Widescreen cull sites: the bound functions against results worked by hand, angle widening against
// values from Python's math, site tables, and the recognition of screen-edge tests over
// instruction words made by the guest assembler, including windows at the bounds of RAM.
#include "gpu/widescreen_cull.h"

#include "gpu/widescreen_cone.h"
#include "gpu/widescreen_debug.h"
#include "gpu/widescreen_ui.h"

#include "core/code_coherence.h"
#include "core/memory.h"
#include "core/session_values.h"
#include "gpu/widescreen.h"
#include "gpu/widescreen_backdrop.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_setup.h"
#include "gpu_fixture.h"
#include "tests/support/widescreen_sites_reset.h"
#include "tests/support/fixture_files.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kWords[] = {"slti_w",  "sltiu_h", "bltz_a0", "addu",   "bltz_t0", "subu",
                                  "slti_t1", "slti_lo", "sltiu_r", "angle",  "lui",     "slt",
                                  "nop",     "bltz_a1", "subu_sw", "sltiu_o"};

uint32_t word(const std::string& name) {
    return guest_word("gpu_cull_words", kWords, name);
}

class WidescreenCullTest : public GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        saved_frame_ = psx_frame_count();
        psx_set_frame_count(0x54000000);
        reset_layer();
        gpu_write_gp1(0x08000001); // 320 wide
        gpu_ws_set_full_2d(1);
    }
    void TearDown() override {
        reset_layer();
        for (const auto& [at, size] : written_)
            std::memset(ram + at, 0, size);
        ++code_coherence()->code_gen; // the cleared words are other code now
        psx_set_frame_count(saved_frame_);
        GpuTest::TearDown();
    }
    static void reset_layer() { reset_widescreen_sites(); }
    void put_words(uint32_t at, const std::vector<uint32_t>& words) {
        std::memcpy(ram + at, words.data(), words.size() * 4);
        written_.emplace_back(at, words.size() * 4);
        ++code_coherence()->code_gen;
    }
    uint64_t saved_frame_ = 0;
    std::vector<std::pair<uint32_t, size_t>> written_;
};

TEST_F(WidescreenCullTest, BoundFunctionsWidenByTheMargin) {
    struct Row {
        const char* what;
        int32_t widened, plain; // margin 53 (16:9 projection), then the game's own result
        int32_t (*f)();
    };
    const uint32_t lower = word("slti_lo"), range = word("sltiu_r");
    static uint32_t s_lower, s_range;
    s_lower = lower;
    s_range = range;
    const Row rows[] = {
        {"slti 360<320", 1, 0, [] { return psx_ws_cull_slti(360, 320); }},
        {"sltiu -20<320", 1, 0, [] { return psx_ws_cull_sltiu(-20, 320); }},
        {"sltiu 0x1FFEC", 1, 0, [] { return psx_ws_cull_sltiu(0x1FFEC, 320); }}, // low half -20
        {"slti_lower -60", 0, 1, [] { return psx_ws_cull_slti_lower(-60, s_lower); }},
        {"bltz -30", 0, 1, [] { return psx_ws_cull_bltz(-30); }},
        {"vxrange -20", 1, 0, [] { return psx_ws_cull_vxrange(-20, s_range); }},
        {"depth 300", 400, 300, [] { return psx_ws_depth_bound(300); }},
        {"depth -300", -400, -300, [] { return psx_ws_depth_bound(-300); }},
        {"depth 301", 401, 301, [] { return psx_ws_depth_bound(301); }}, // 401.33
        {"plane 4096", 3072, 4096, [] { return psx_ws_plane_nx(4096); }},
        {"plane -5", -4, -5, [] { return psx_ws_plane_nx(-5); }}, // -3.75
        {"xclip", 0x7FFFFFFF, 77, [] { return psx_ws_xclip_bound(77); }},
        {"player 1000", 1331, 1000, [] { return psx_ws_player_x_bound(1000); }}, // 1331.25
        {"player -1000", -1331, -1000, [] { return psx_ws_player_x_bound(-1000); }},
        {"keep", 1, 0, [] { return psx_ws_cull_keep_result(0, 1); }},
    };
    for (const Row& r : rows) {
        gpu_ws_configure(16, 9, 0, 0, 1);
        ASSERT_EQ(psx_ws_x_margin(), 53);
        EXPECT_EQ(r.f(), r.widened) << r.what;
        gpu_ws_set_margin_override(0); // every function keeps the game's value
        EXPECT_EQ(r.f(), r.plain) << r.what << " with margin 0";
        gpu_ws_set_margin_override(-1);
        gpu_ws_configure(16, 9, 0, 0, 0); // widescreen off
        EXPECT_EQ(r.f(), r.plain) << r.what << " off";
    }
}

TEST_F(WidescreenCullTest, AngleWideningMatchesTheTangentRule) {
    // lround(atan(tan(a * 2pi / 4096) * (160 + m) / 160) * 4096 / 2pi), from Python's math.
    struct Case {
        int32_t angle, margin, widened;
    } cases[] = {{300, 53, 380}, {512, 53, 604}, {100, 120, 172}, {1023, 53, 1023}, {1, 53, 1},
                 {683, 53, 758}, {200, 40, 246}, {0, 53, 0},      {2000, 53, 1023}, {-5, 53, 1023}};
    for (const Case& c : cases)
        EXPECT_EQ(psx_ws_widen_angle_q12(c.angle, c.margin), c.widened)
            << c.angle << " " << c.margin;

    const uint32_t site = 0x80030000, expected = word("angle");
    gpu_ws_set_angle_sites(&site, &expected, 1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    int32_t out = -1;
    EXPECT_EQ(psx_ws_angle_site(0x00030000, expected, &out), 1);
    EXPECT_EQ(out, 380);
    EXPECT_EQ(psx_ws_angle_site(0x00030000, word("nop"), &out), 0); // another instruction there
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_angle_widen(2000), 2000);
    EXPECT_EQ(ws_angle_stats()->calls, 2u);
    EXPECT_EQ(ws_angle_stats()->identity_43, 1u);
    EXPECT_EQ(ws_angle_stats()->max_vanilla, 300u);
    EXPECT_EQ(ws_angle_stats()->max_widened, 380u);
}

TEST_F(WidescreenCullTest, SiteTablesMatchMaskedAddressesAndWords) {
    std::vector<uint32_t> many(70);
    for (uint32_t i = 0; i < 70; ++i)
        many[i] = 0x80010000 + 4 * i;
    gpu_ws_set_explicit_cull_sites(many.data(), 70, many.data() + 1, 1, nullptr, 0);
    EXPECT_TRUE(psx_ws_is_cull_bias_site(0xA0010000));
    EXPECT_TRUE(psx_ws_is_cull_bias_site(0x000100FC));  // the 64th
    EXPECT_FALSE(psx_ws_is_cull_bias_site(0x00010100)); // the 65th was not kept
    EXPECT_TRUE(psx_ws_is_cull_slti_site(0x80010004));
    EXPECT_FALSE(psx_ws_is_cull_range_site(0x80010004));

    const uint32_t keep_at = 0x80020000, keep_word = word("slt"), forced = 1;
    gpu_ws_set_cull_keep_sites(&keep_at, &keep_word, &forced, 1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    int32_t out = -1;
    EXPECT_EQ(psx_ws_cull_keep_site(0x00020000, keep_word, 0, &out), 1);
    EXPECT_EQ(out, 1);
    gpu_ws_set_margin_override(0); // a forced result applies only with a margin
    EXPECT_EQ(psx_ws_cull_keep_site(0x00020000, keep_word, 0, &out), 1);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(psx_ws_cull_keep_site(0x00020000, word("nop"), 0, &out), 0);

    const uint32_t lui_at = 0x80040000, lui = word("lui");
    gpu_ws_set_signed_x_bound_sites(&lui_at, &lui, 1);
    EXPECT_TRUE(psx_ws_is_signed_x_bound_site(0x00040000, lui));
    EXPECT_FALSE(psx_ws_is_signed_x_bound_site(0x00040000, lui + 1));
}

TEST_F(WidescreenCullTest, RecognitionReadsItsWindowFromRamOnly) {
    const uint32_t w320 = 320, h240 = 240;
    gpu_ws_set_cull_imms(&w320, 1, &h240, 1);
    gpu_ws_set_auto_hooks(1, 0);
    EXPECT_EQ(psx_ws_auto_cull_on(), 1);
    EXPECT_TRUE(psx_ws_is_cull_w_imm(320));
    EXPECT_FALSE(psx_ws_is_cull_w_imm(240));

    // A function with a width and a height test; the BLTZ is followed by the width test.
    put_words(0x50000,
              {word("nop"), word("sltiu_h"), word("bltz_a0"), word("slti_w"), word("nop")});
    struct Case {
        uint32_t address;
        int site, bltz;
    } cases[] = {
        {0x80050008, 1, 1}, {0x00050008, 1, 1},
        {0xA0050008, 1, 1}, {0x00250008, 1, 1}, // a mirror of RAM
        {0x8005000C, 1, 0},                     // the SLTI itself is no BLTZ
        {0x1F800008, 0, 0},                     // scratchpad: not RAM, no site
        {0x1FC00008, 0, 0},                     // BIOS
        {0x00900000, 0, 0},                     // past the mirrors
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ws_cull_site(c.address), c.site) << std::hex << c.address;
        EXPECT_EQ(ws_cull_bltz_site(c.address), c.bltz) << std::hex << c.address;
    }
    // A change of the code is seen through the word check.
    put_words(0x5000C, {word("sltiu_o")});
    EXPECT_EQ(ws_cull_site(0x80050008), 0);
    EXPECT_EQ(ws_cull_bltz_site(0x80050008), 0);

    // The ADDU / SUBU form, and near misses of it.
    put_words(0x60000, {word("sltiu_h"), word("addu"), word("bltz_t0"), word("nop"), word("subu"),
                        word("nop"), word("slti_t1")});
    EXPECT_EQ(ws_cull_bltz_site(0x80060008), 1);
    put_words(0x60010, {word("subu_sw")});
    EXPECT_EQ(ws_cull_bltz_site(0x80060008), 0);
    put_words(0x70000, {word("sltiu_h"), word("addu"), word("bltz_a1"), word("slti_w")});
    EXPECT_EQ(ws_cull_bltz_site(0x80070008), 1); // through the following SLTI
    put_words(0x70008, {word("bltz_a1"), word("nop"), word("subu"), word("slti_t1")});
    EXPECT_EQ(ws_cull_bltz_site(0x80070008), 0); // ADDU writes another register

    // Windows at both ends of RAM are cut at the array; a BLTZ opening the window is recognised
    // only through the following SLTI.
    put_words(0x0, {word("bltz_a0"), word("slti_w"), word("sltiu_h")});
    EXPECT_EQ(ws_cull_bltz_site(0x80000000), 1);
    put_words(0x0, {word("bltz_t0"), word("subu"), word("slti_t1"), word("sltiu_h")});
    EXPECT_EQ(ws_cull_bltz_site(0x80000000), 0);
    put_words(0x1FFFF0, {word("sltiu_h"), word("nop"), word("bltz_a0"), word("slti_w")});
    EXPECT_EQ(ws_cull_bltz_site(0x801FFFF8), 1);
    EXPECT_EQ(ws_cull_site(0x801FFFFC), 1);
    EXPECT_EQ(ws_cull_bltz_site(0x805FFFF8), 1); // the same word through the last mirror
}

TEST_F(WidescreenCullTest, ScreenCullNeedsWidthAndHeightTests) {
    const uint32_t widths[] = {320, 256}, heights[] = {240};
    gpu_ws_set_cull_imms(widths, 2, heights, 1);
    const uint32_t w = word("slti_w"), h = word("sltiu_h"), other = word("sltiu_o");
    struct Case {
        std::vector<uint32_t> words;
        int result;
    } cases[] = {
        {{w, h}, 1},     {{h, w}, 1}, {{w, w}, 0},
        {{h, other}, 0}, {{}, 0},     {{w & 0xFFFF0000u, h}, 0}, // immediate 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_ws_func_has_screen_cull(c.words.data(), int(c.words.size())), c.result);
    const uint32_t bltz[] = {word("bltz_a0"), w};
    EXPECT_EQ(psx_ws_cull_bltz_at(bltz, 2, 0), 1);
    EXPECT_EQ(psx_ws_cull_bltz_at(bltz, 2, 1), 0);
    EXPECT_EQ(psx_ws_cull_bltz_at(bltz, 2, 2), 0); // outside the window
    EXPECT_EQ(psx_ws_cull_bltz_at(bltz, 1, 0), 0); // the width test is past the window
    EXPECT_EQ(psx_ws_cull_bltz_at(bltz, 2, -1), 0);
}

// Camera facing +x (Q12 forward vector 4096, 0, 0); cosine 724/1024 is close to 45 degrees, so
// the half-width of the plain cone at depth 1000 is 1000 * t, t = sqrt(1 - k^2) / k = 1.0002,
// and widened by w it is 1000 * t * (160 + w) / 160: 1331.6 for w = 53, 1456.6 for 73 (the
// margin 53 plus a guard of 20) and 1581.6 for 93 (plus a hysteresis of 20).
TEST_F(WidescreenCullTest, AspectConeKeepsObjectsInTheWidenedCone) {
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 1331, 0, 4096, 0, 0, 724, 53), 1);
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 1332, 0, 4096, 0, 0, 724, 53), 0);
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, -1456, 0, 4096, 0, 0, 724, 73), 1);
    EXPECT_EQ(psx_ws_aspect_cone_contains(-1000, 0, 0, 4096, 0, 0, 724, 73), 0);   // behind
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 0, 1100, 4096, 0, 0, 724, 73), 0); // too high
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 0, 0, 4096, 0, 0, 1024, 73), 0);   // bad cosine

    put_words(0x90000, {4096u, 0u});  // forward x 4096, y 0, z 0
    put_words(0xA0000, {0u, 0u, 3u}); // object type 3 at offset 8
    put_words(0xA0100, {30u});        // live count of queue 0
    const uint32_t sites[] = {0x80031000, 0x80031004};
    const uint32_t words[] = {word("slt"), word("slti_w")};
    const uint32_t cosines[] = {724, 724}, obj_regs[] = {4, 4}, x_regs[] = {5, 5},
                   y_regs[] = {6, 6}, z_regs[] = {7, 7}, guards[] = {0, 1};
    const uint32_t counts[] = {0x800A0100, 0, 0}, caps[] = {32, 0, 0}, masks[] = {1u << 3, 0, 0};
    gpu_ws_set_aspect_cone(sites, words, cosines, obj_regs, x_regs, z_regs, y_regs, guards, 2,
                           0x80090000, 8, 20, 4, counts, caps, masks);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_cull_guard_pixels(20);
    ASSERT_EQ(psx_ws_x_margin(), 73);

    struct Step {
        uint32_t site;
        int32_t plain, y, result;
    } steps[] = {
        {0x31000, 0, 2000, 0}, // the game keeps it: kept whatever the cone says
        {0x31000, 1, 1200, 0}, // in the cone widened by 53: a visible keep
        {0x31000, 1, 1400, 0}, // only in the cone widened by 73: a guard keep
        {0x31000, 1, 1500, 0}, // just outside, but visible before: a hysteresis keep
        {0x31000, 1, 1600, 1}, // past the hysteresis band: culled
        {0x31000, 1, 1500, 1}, // no longer visible, so no hysteresis
        {0x31004, 1, 1400, 1}, // queue 0 holds 30 of 32 - 4: full
        {0x31004, 0, 1400, 0}, // never culled when the game keeps it
        {0x31004, 1, 1200, 0}, // visible in the inner cone: no queue check
    };
    uint32_t gpr[32] = {};
    gpr[4] = 0x800A0000;
    gpr[5] = 1000;
    gpr[7] = 0;
    for (const Step& s : steps) {
        gpr[6] = uint32_t(s.y) | 0xABCD0000u; // only the low halfword counts
        int32_t out = -1;
        ASSERT_EQ(psx_ws_aspect_cone_site(gpr, s.site, 0, s.plain, &out), 1);
        EXPECT_EQ(out, s.result) << std::hex << s.site << std::dec << " y " << s.y;
    }
    EXPECT_EQ(psx_ws_aspect_cone_site(gpr, 0x31000, word("slti_w"), 1, nullptr), 0); // other word
    EXPECT_EQ(ws_aspect_cone()->queue_highwater[0], 30u);

    uint32_t report[18];
    std::fill(report, report + 18, 0xEEEEEEEEu);
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0x31008, report), 0);
    EXPECT_EQ(report[0], 0xEEEEEEEEu);
    ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(0xA0031000, report), 1);
    EXPECT_EQ(report[0], 0x80031000u);
    EXPECT_EQ(report[1], 0xEEEEEEEEu);
    uint64_t site_counters[8];
    std::memcpy(site_counters, report + 2, sizeof site_counters);
    const uint64_t expected_site[8] = {6, 0, 1, 1, 1, 1, 2, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(site_counters[i], expected_site[i]) << "counter " << i;

    // The whole record; with margin 0 the cone hands the plain result back as an identity case.
    gpu_ws_set_margin_override(0);
    int32_t out = -1;
    psx_ws_aspect_cone_site(gpr, 0x31004, 0, 1, &out);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(ws_aspect_cone()->wide_latched, 0);
    gpu_ws_set_auto_ui_squash(0);
    WidescreenDebugInfo info;
    gpu_ws_get_debug(&info);
    gpu_ws_get_debug(nullptr);
    const uint64_t expected_cone[8] = {10, 1, 2, 2, 1, 1, 2, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(info.cone[i], expected_cone[i]) << "counter " << i;
    EXPECT_EQ(info.queue_highwater[0], 30u);
    EXPECT_EQ(info.ot_rank, -1);
    EXPECT_EQ(info.configured, 1);
    EXPECT_EQ(info.x_margin, 0);
    EXPECT_EQ(info.xnum, 3);
    EXPECT_EQ(info.xden, 4);
    EXPECT_EQ(info.mode, 1);
    EXPECT_EQ(info.native_wide_extra, 0);
    EXPECT_EQ(info.cur_frame, psx_frame_count());
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_cull_guard_pixels(0);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_get_debug(&info);
    EXPECT_EQ(info.native_wide_extra, 106);
    EXPECT_EQ(info.x_margin, 53);
    EXPECT_EQ(info.configured, 0); // native-wide squashes nothing
}

} // namespace
