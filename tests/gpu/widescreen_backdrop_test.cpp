// Backdrop extension: x values squashed or spread about the centre (worked by hand), edge values
// with the margin modes, the ring and its JSON dump in small and tiny buffers, and the backdrop
// classification with its debug gate and draw phase.
#include "gpu/widescreen_backdrop.h"

#include "core/session_values.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_setup.h"
#include "gpu_fixture.h"

#include <cstring>
#include <string>

namespace {

// The layer settings, the ring and the debug gate are globals that outlive a test, so they are
// reset both before and after each one. The frame count is saved and put back for the same reason.
class WidescreenBackdropTest : public GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        saved_frame_ = psx_frame_count();
        psx_set_frame_count(0x53000000);
        reset_layer();
        gpu_write_gp1(0x03000000);
        gpu_write_gp1(0x08000001); // 320 wide
        gpu_write_gp1(0x07000000u | 16u | 256u << 10);
        gpu_ws_set_full_2d(1);
    }
    void TearDown() override {
        reset_layer();
        psx_set_frame_count(saved_frame_);
        GpuTest::TearDown();
    }
    static void reset_layer() {
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_set_auto_hooks(0, 0);
        gpu_ws_set_nw_textured_edges(0, 0);
        gpu_ws_set_nw_phase_backdrop(0);
        psx_ws_set_backdrop_sites(nullptr, 0);
        ws_backdrop()->margin = 0;
        ws_backdrop()->from_interp = 0;
        // This value differs from the fixture's frame number 0x53000000, so no source range
        // appears to belong to the current frame yet.
        ws_backdrop_debug_gate()->src_frame = 0xFFFFFFFF;
        ws_backdrop_debug_gate()->mode = 0;
        ws_backdrop_debug_gate()->lo = ws_backdrop_debug_gate()->hi = 0;
        ws_backdrop_debug_gate()->clut = 0;
        ws_backdrop_debug_gate()->frame_match_n = ws_backdrop_debug_gate()->frame_match_tagged =
            ws_backdrop_debug_gate()->match_n = ws_backdrop_debug_gate()->match_tagged = 0;
        gpu_ws_forget_fmv_cache();
    }
    // Places a packet straight in the command buffer without running it, so that the
    // classification can be asked about it. Clearing the buffer first matters because packets
    // differ in length: words of a seven-word textured packet would otherwise remain behind a
    // five-word flat one.
    static void packet(std::initializer_list<uint32_t> words, uint32_t source) {
        std::memset(gpu_core()->gp0_cmd_buf, 0, sizeof gpu_core()->gp0_cmd_buf);
        int i = 0;
        for (uint32_t w : words)
            gpu_core()->gp0_cmd_buf[i++] = w;
        gpu_core()->gp0_cmd_source_addr = source;
    }
    uint64_t saved_frame_ = 0;
};

TEST_F(WidescreenBackdropTest, BackdropXFollowsTheMode) {
    struct Case {
        int mode;
        int32_t in, out;
    } cases[] = {
        // 16:9 projection: 160 + ((v - 160) * 3 +- 2) / 4
        {1, 0, 40},
        {1, 320, 280},
        {1, 160, 160},
        {1, 0xFFFF, 39}, // -1: (-485) / 4 = -121
        {1, 1, 41},      // (-479) / 4 = -119
        // 16:9 native-wide, offset 53: 160 + ((v - 160) * 426 +- 160) / 320
        {2, 0, -53},
        {2, 320, 373},
        {2, 160, 160},
        {2, 100, 80}, // -25720 / 320 = -80
        {0, 0xFFFF, -1},
        {0, 77, 77},
    };
    // Division truncates toward zero after half the divisor is added away from zero. Mode 1 with x
    // 0 gives (-480 - 2) / 4 = -120, hence 40. Mode 2 with x 100 gives (-25560 - 160) / 320 = -80,
    // hence 80. Mode 0 only sign-extends the low halfword, so 0xFFFF becomes -1.
    for (const Case& c : cases) {
        gpu_ws_configure(16, 9, 0, 0, c.mode);
        EXPECT_EQ(psx_ws_backdrop_x(c.in), c.out) << "mode " << c.mode << " x " << c.in;
    }
    // Sites match without their segment bits, so the entry 0xA0012350 is found through 0x80012350.
    const uint32_t sites[] = {0x80012340, 0xA0012350};
    psx_ws_set_backdrop_sites(sites, 2);
    EXPECT_TRUE(psx_ws_is_backdrop_site(0x00012340));
    EXPECT_TRUE(psx_ws_is_backdrop_site(0x80012350));
    EXPECT_FALSE(psx_ws_is_backdrop_site(0x80012344));
    uint32_t many[20];
    for (uint32_t i = 0; i < 20; ++i)
        many[i] = 0x1000 + 4 * i;
    // The table keeps the first 16 of the 20 sites, so the seventeenth, 0x1040, is not recognised.
    psx_ws_set_backdrop_sites(many, 20);
    EXPECT_EQ(ws_backdrop()->site_n, 16u);
    EXPECT_FALSE(psx_ws_is_backdrop_site(0x1000 + 4 * 16));
}

TEST_F(WidescreenBackdropTest, EdgeValuesAndTheirRing) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(psx_ws_backdrop_value(100, 1, 5), 100); // automatic handling off
    gpu_ws_set_auto_hooks(0, 1);
    EXPECT_EQ(psx_ws_backdrop_preload(), 1);
    // Taken as a starting point because the ring is shared and its sequence number need not be
    // zero here.
    const uint32_t seq = ws_backdrop()->ring_seq;
    struct Case {
        int32_t margin, value;
        int right;
        int32_t out;
    } cases[] = {
        {0, 100, 1, 100}, {8, 100, 1, 108}, {8, 20, 0, 12}, {-1, 123, 1, 0x7FFF}, {-1, 123, 0, 0},
    };
    // A positive margin moves a right edge outward by adding and a left edge by subtracting: 100 +
    // 8 = 108 and 20 - 8 = 12. A negative margin ignores the value and answers the extreme, 0x7FFF
    // on the right and 0 on the left.
    for (const Case& c : cases) {
        ws_backdrop()->margin = c.margin;
        EXPECT_EQ(psx_ws_backdrop_value(c.value, c.right, -7), c.out) << c.margin << " " << c.value;
    }
    EXPECT_EQ(ws_backdrop()->ring_seq, seq + 5);
    // The flag holds for one call: the call skips its ring entry and clears the flag, so the
    // sequence number stays at seq + 5.
    ws_backdrop()->from_interp = 1;               // the interpreter writes its own entry
    EXPECT_EQ(psx_ws_backdrop_value(1, 0, 1), 0); // margin -1: a left edge is 0
    EXPECT_EQ(ws_backdrop()->from_interp, 0);
    EXPECT_EQ(ws_backdrop()->ring_seq, seq + 5);
    // In projection mode the value passes through unchanged even though the margin is still -1
    // from the steps above.
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(psx_ws_backdrop_preload(), 0);
    EXPECT_EQ(psx_ws_backdrop_value(50, 1, 1), 50);
}

TEST_F(WidescreenBackdropTest, RingDumpKeepsTheNewestAndFitsItsBuffer) {
    // Fill the ring past its size so it wraps, then write two known entries last.
    for (int i = 0; i < 600; ++i)
        psx_ws_backdrop_ring_note(0, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    psx_ws_backdrop_ring_note(0x80012340, 1, 12, 0xFFFF, 5, 3, -4, 7, 0x801F0000, 0x00123450);
    psx_ws_backdrop_ring_note(0x80012344, 2, 9, 300, 0x7FFF, 0, 0, 0, 0, 0);
    // Must be read after the last note, since the dump's header carries the current sequence
    // number while its entry count stops at 512.
    const uint32_t s = ws_backdrop()->ring_seq;
    // 131072 bytes leave 256 for each of the 512 entries, more than one needs, so only the ring
    // size limits this dump.
    std::string big(1 << 17, 'x');
    const int len = psx_ws_backdrop_ring_json(big.data(), big.size());
    ASSERT_GT(len, 0);
    const std::string text(big.c_str());
    EXPECT_EQ(int(text.size()), len);
    const std::string head = "\"seq\":" + std::to_string(s) + ",\"n\":512,\"ents\":[";
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(text.rfind(head, 0), 0u);
    const std::string f = std::to_string(uint32_t(psx_frame_count()));
    const std::string tail =
        "{\"f\":" + f +
        ",\"pc\":\"80012340\",\"k\":1,\"wc\":12,\"o\":-1,\"fin\":5,\"ext\":3,\"cam\":-4,\"cnt\":7,"
        "\"base\":\"801f0000\",\"dl\":\"00123450\"},{\"f\":" +
        f +
        ",\"pc\":\"80012344\",\"k\":2,\"wc\":9,\"o\":300,\"fin\":32767,\"ext\":0,\"cam\":0,"
        "\"cnt\":0,\"base\":\"00000000\",\"dl\":\"00000000\"}]";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    size_t entries = 0;
    for (size_t p = text.find("{\"f\""); p != std::string::npos; p = text.find("{\"f\"", p + 1))
        ++entries;
    EXPECT_EQ(entries, 512u);

    // Small buffers: the header and the bracket, no entry once fewer than 200 bytes remain, and
    // nothing at all when even the header cannot be held.
    struct Case {
        size_t size;
        bool empty;
        // The header takes at least 24 characters. A buffer of 220 therefore has at most 196 left,
        // under the 200 an entry requires, while 260 has room for one entry and then falls below
        // the limit.
        size_t max_entries;
    } cases[] = {{0, true, 0},    {1, true, 0},    {20, true, 0},
                 {120, false, 0}, {220, false, 0}, {260, false, 1}};
    for (const Case& c : cases) {
        // The eight extra bytes keep their '#' unless the dump writes beyond the size it was
        // given.
        std::string buf(c.size + 8, '#');
        const int n = psx_ws_backdrop_ring_json(c.size ? buf.data() : nullptr, c.size);
        if (c.size == 0) {
            EXPECT_EQ(n, 0);
            continue;
        }
        const std::string out(buf.c_str());
        EXPECT_EQ(int(out.size()), n) << c.size;
        EXPECT_LT(out.size(), c.size) << c.size;
        EXPECT_EQ(buf[c.size], '#') << "wrote past the buffer of " << c.size;
        if (c.empty) {
            EXPECT_EQ(n, 0) << c.size;
            continue;
        }
        EXPECT_EQ(out.back(), ']') << c.size;
        size_t got = 0;
        for (size_t p = out.find("{\"f\""); p != std::string::npos; p = out.find("{\"f\"", p + 1))
            ++got;
        EXPECT_EQ(got, c.max_entries) << c.size;
    }
}

TEST_F(WidescreenBackdropTest, ClassificationGateAndPhase) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    // Textured flat quad with CLUT 0x1234 and page 0x0105; an untextured one.
    const std::initializer_list<uint32_t> tex = {0x2C808080, 0, 0x12340000, 0, 0x01050000, 0, 0};
    const std::initializer_list<uint32_t> flat = {0x28808080, 0, 0, 0, 0};
    // Mode 1 compares the source address with lo and hi, mode 2 the CLUT, and mode 3 the texture
    // page, which is also passed in the clut field. Modes 5 and 6 accept the textured packet, 8
    // the untextured one, 7 both, and 4 and 9 neither. In the first case 0x80001800 counts as
    // 0x1800 and lies inside 0x1000 to 0x2000, while 0x3000 lies outside.
    struct Case {
        int mode;
        uint32_t lo, hi;
        uint16_t clut;
        int tex_hit, flat_hit;
    } cases[] = {
        {1, 0x1000, 0x2000, 0, 1, 0}, {1, 0x2000, 0x1000, 0, 0, 0}, // empty range
        {2, 0, 0, 0x1234, 1, 0},      {2, 0, 0, 0x1235, 0, 0},      {3, 0, 0, 0x0105, 1, 0},
        {3, 0, 0, 0x0106, 0, 0},      {4, 0, 0, 0, 0, 0},           {5, 0, 0, 0, 1, 0},
        {6, 0, 0, 0, 1, 0},           {7, 0, 0, 0, 1, 1},           {8, 0, 0, 0, 0, 1},
        {9, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ws_backdrop_debug_gate()->mode = c.mode;
        ws_backdrop_debug_gate()->lo = c.lo;
        ws_backdrop_debug_gate()->hi = c.hi;
        ws_backdrop_debug_gate()->clut = c.clut;
        // Starting from zero makes the counter equal the hits of this pair of packets alone.
        ws_backdrop_debug_gate()->frame_match_n = 0;
        packet(tex, 0x80001800);
        EXPECT_EQ(psx_ws_prim_in_backdrop(), c.tex_hit) << "mode " << c.mode;
        packet(flat, 0x80003000);
        EXPECT_EQ(psx_ws_prim_in_backdrop(), c.flat_hit) << "mode " << c.mode;
        EXPECT_EQ(ws_backdrop_debug_gate()->frame_match_n, uint32_t(c.tex_hit + c.flat_hit))
            << "mode " << c.mode;
    }
    // The snapshot moves the frame's counter into match_n and zeroes it. The last case, mode 9,
    // matched nothing, so both read 0; the source range still spans the two packets, without
    // segment bits.
    psx_ws_dbg_gate_frame_snapshot();
    EXPECT_EQ(ws_backdrop_debug_gate()->match_n, 0u);
    EXPECT_EQ(ws_backdrop_debug_gate()->frame_match_n, 0u);
    EXPECT_EQ(ws_backdrop_debug_gate()->src_lo, 0x00001800u);
    EXPECT_EQ(ws_backdrop_debug_gate()->src_hi, 0x00003000u);
    // The debug gate is switched off so that the answers below come from the edge and phase
    // settings.
    ws_backdrop_debug_gate()->mode = 0;

    // Textured edges answer 2 for textured polygons only.
    gpu_ws_set_nw_textured_edges(1, 150);
    EXPECT_EQ(ws_layer()->tex_edge_pct, 150);
    packet(tex, 0x80001800);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 2);
    gpu_ws_set_nw_textured_edges(0, 0);

    // Phase backdrop: everything before the frame's first shaded polygon.
    gpu_ws_set_nw_phase_backdrop(1);
    psx_frame_count_advance();
    packet(flat, 0x80003000);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    // Asking twice shows that a query does not itself end the backdrop phase.
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    // 0x38 is the command for a shaded four-point polygon. Noting it stamps the current frame,
    // which ends the phase for that frame only; advancing the frame count makes the stamp old and
    // reopens the phase without a reset.
    ws_bg_phase_note(0x38);
    EXPECT_EQ(gpu_frame_stats()->ws_last_3d_stamp, uint32_t(psx_frame_count()));
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    psx_frame_count_advance();
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    gpu_ws_set_nw_phase_backdrop(0);
    // Without the phase switch an untagged packet is ordinary.
    psx_frame_count_advance();
    // No shaded polygon has been noted in this new frame, so the answer would be 1 if the phase
    // switch were still on.
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
}

} // namespace
