// Widescreen substitutions in interpreted code: each site kind changes the result of the
// instruction at its address (values worked by hand for a 53-pixel margin, angles from Python's
// math), nothing changes without sites, and the backdrop hook recognises the divide-by-ten edge
// computation in RAM and rewrites both of its sites.
#include "gpu/widescreen_interp_sites.h"

#include "core/code_coherence.h"
#include "platform/mips_isa.h"
#include "gpu/widescreen_backdrop.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_cone.h"
#include "gpu/widescreen_cull.h"
#include "gpu/widescreen_setup.h"
#include "gpu/gpu.h"
#include "interp_fixture.h"
#include "tests/support/widescreen_sites_reset.h"

#include <vector>

namespace {

using namespace mips;

constexpr uint32_t kMargin = 53;
constexpr uint32_t t4 = 12, t5 = 13, s1 = 17, s4 = 20, s7 = 23;

uint32_t slti(uint32_t t, uint32_t s, int32_t imm) {
    return mips_i_type(MIPS_OP_SLTI, s, t, uint32_t(imm));
}
uint32_t sltiu(uint32_t t, uint32_t s, int32_t imm) {
    return mips_i_type(MIPS_OP_SLTIU, s, t, uint32_t(imm));
}
uint32_t slt(uint32_t d, uint32_t s, uint32_t t) {
    return mips_r_type(MIPS_FN_SLT, s, t, d, 0);
}
uint32_t subu(uint32_t d, uint32_t s, uint32_t t) {
    return mips_r_type(MIPS_FN_SUBU, s, t, d, 0);
}
uint32_t sub(uint32_t d, uint32_t s, uint32_t t) {
    return mips_r_type(MIPS_FN_SUB, s, t, d, 0);
}
uint32_t bltz(uint32_t s, int32_t words) {
    return mips_i_type(MIPS_OP_REGIMM, s, MIPS_RI_BLTZ, uint32_t(words));
}
uint32_t load_word(uint32_t t, int32_t off, uint32_t base) {
    return mips_i_type(MIPS_OP_LW, base, t, uint32_t(off));
}
uint32_t lh(uint32_t t, int32_t off, uint32_t base) {
    return mips_i_type(MIPS_OP_LH, base, t, uint32_t(off));
}
uint32_t sh(uint32_t t, int32_t off, uint32_t base) {
    return mips_i_type(MIPS_OP_SH, base, t, uint32_t(off));
}
uint32_t sra(uint32_t d, uint32_t t, uint32_t sa) {
    return mips_r_type(MIPS_FN_SRA, 0, t, d, sa);
}

class InterpWsTest : public InterpTest {
  protected:
    void SetUp() override {
        InterpTest::SetUp();
        reset_layer();
    }
    void TearDown() override {
        reset_layer();
        InterpTest::TearDown();
    }
    static void reset_layer() {
        reset_widescreen_sites();
        ws_backdrop()->margin = 0;
        ws_backdrop()->table_lo = ws_backdrop()->table_hi = 0;
    }
    // One instruction at kCode, then a return.
    void one(uint32_t insn) {
        put(kCode, {insn, jr(ra), nop});
        ++code_coherence()->code_gen;
    }
};

TEST_F(InterpWsTest, EachSiteKindReplacesThePlainResult) {
    const uint32_t site = kCode;
    struct Case {
        const char* what;
        void (*configure)(uint32_t site, uint32_t word);
        uint32_t insn;
        uint32_t t1, t2, memory;
        uint32_t plain, widened;
    };
    const Case cases[] = {
        {"angle", [](uint32_t s, uint32_t w) { gpu_ws_set_angle_sites(&s, &w, 1); },
         addiu(t0, zero, 200), 0, 0, 0, 200, 260},
        {"bias", [](uint32_t s, uint32_t) { gpu_ws_set_explicit_cull_sites(&s, 1, 0, 0, 0, 0); },
         addiu(t0, t1, 10), 100, 0, 0, 110, 110 + kMargin},
        {"slti", [](uint32_t s, uint32_t) { gpu_ws_set_explicit_cull_sites(0, 0, &s, 1, 0, 0); },
         slti(t0, t1, 320), 360, 0, 0, 0, 1},
        {"range", [](uint32_t s, uint32_t) { gpu_ws_set_explicit_cull_sites(0, 0, 0, 0, &s, 1); },
         sltiu(t0, t1, 320), 420, 0, 0, 0, 1},
        {"slti_lower", [](uint32_t s, uint32_t) { gpu_ws_set_slti_lower_cull_sites(&s, 1); },
         slti(t0, t1, 0), uint32_t(-30), 0, 0, 1, 0},
        {"depth", [](uint32_t s, uint32_t) { gpu_ws_set_depth_cull_sites(&s, 1); },
         slti(t0, t1, 300), 350, 0, 0, 0, 1},
        {"vxrange", [](uint32_t s, uint32_t) { gpu_ws_set_vxrange_cull_sites(&s, 1); },
         sltiu(t0, t1, 320), uint32_t(-20), 0, 0, 0, 1},
        {"negsub", [](uint32_t s, uint32_t) { gpu_ws_set_negsub_cull_sites(&s, 1); },
         subu(t0, zero, t1), 10, 0, 0, uint32_t(-10), uint32_t(-10 - int32_t(kMargin))},
        {"keep slt",
         [](uint32_t s, uint32_t w) {
             const uint32_t one = 1;
             gpu_ws_set_cull_keep_sites(&s, &w, &one, 1);
         },
         slt(t0, t1, t2), 5, 3, 0, 0, 1},
        {"signed x bound",
         [](uint32_t s, uint32_t w) { gpu_ws_set_signed_x_bound_sites(&s, &w, 1); },
         lui(t0, 0x0100), 0, 0, 0, 0x01000000u, 22334668u},
        {"plane_nx", [](uint32_t s, uint32_t) { gpu_ws_set_plane_nx_sites(&s, 1); },
         load_word(t0, 0, t1), kData, 0, 4096, 4096, 3072},
        {"xclip_load", [](uint32_t s, uint32_t) { gpu_ws_set_xclip_load_sites(&s, 1); },
         load_word(t0, 0, t1), kData, 0, 77, 77, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_layer();
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_margin_override(int(kMargin));
        ASSERT_EQ(psx_ws_activation_margin(), int(kMargin));
        one(c.insn);
        psx_write_word(kData, c.memory);
        const auto execute = [&] {
            cpu.gpr[t0] = 0x5EED;
            cpu.gpr[t1] = c.t1;
            cpu.gpr[t2] = c.t2;
            EXPECT_EQ(run(kCode), 1);
            return cpu.gpr[t0];
        };
        EXPECT_EQ(execute(), c.plain) << "no site configured";
        c.configure(site, c.insn);
        ASSERT_EQ(g_ws_interp_hooks, 1);
        EXPECT_EQ(execute(), c.widened);
        c.configure(site + 4, c.insn); // a site elsewhere leaves this instruction alone
        EXPECT_EQ(execute(), c.plain) << "site at another address";
    }
    reset_layer();
    EXPECT_EQ(g_ws_interp_hooks, 0) << "cleared tables turn the hooks off";
}

TEST_F(InterpWsTest, AutomaticBltzFollowsTheWidenedEdge) {
    // bltz t1 guarding a screen-x test against the width 320 (and a height test against 240 in
    // the same function): with a 53-pixel margin x = -30 is on screen, x = -60 still off it.
    put(kCode, {addiu(t0, zero, 0), bltz(t1, 4), slti(t2, t1, 320), slti(t3, t1, 240), jr(ra), nop,
                addiu(t0, zero, 1), jr(ra), nop});
    ++code_coherence()->code_gen;
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_margin_override(int(kMargin));
    const uint32_t w = 320, h = 240;
    gpu_ws_set_cull_imms(&w, 1, &h, 1);
    struct Case {
        int32_t x;
        bool automatic;
        uint32_t taken;
    } cases[] = {{-30, false, 1}, {-30, true, 0}, {-60, true, 1}, {10, true, 0}};
    for (const Case& c : cases) {
        gpu_ws_set_auto_hooks(c.automatic, 0);
        cpu.gpr[t1] = uint32_t(c.x);
        ASSERT_EQ(run(kCode), 1);
        EXPECT_EQ(cpu.gpr[t0], c.taken) << c.x << (c.automatic ? " automatic" : " plain");
    }
}

TEST_F(InterpWsTest, BackdropStoreSiteMovesTheHalfword) {
    put(kCode, {sh(t1, 0, t2), jr(ra), nop});
    ++code_coherence()->code_gen;
    gpu_write_gp1(0x03000000);
    gpu_write_gp1(0x08000001); // 320 wide
    gpu_write_gp1(0x07000000u | 16u | 256u << 10);
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    cpu.gpr[t1] = 0;
    cpu.gpr[t2] = kData;
    ASSERT_EQ(run(kCode), 1);
    EXPECT_EQ(word_at(kData) & 0xFFFF, 0u) << "not a site";
    const uint32_t site = kCode;
    psx_ws_set_backdrop_sites(&site, 1);
    ASSERT_EQ(run(kCode), 1);
    EXPECT_EQ(word_at(kData) & 0xFFFF, uint32_t(psx_ws_backdrop_x(0)) & 0xFFFF);
    EXPECT_NE(psx_ws_backdrop_x(0), 0) << "the layer squashes x = 0 toward the centre";
}

// The edge computation: x = (halfword at s1 + 0x176) / 10 by the magic multiply, shifted by 5,
// moved (combine site) and adjusted by -16 (adjust site).
std::vector<uint32_t> edge_code(uint32_t magic_lo = 0x6667) {
    // The halfword's load is one instruction ahead of its use: it lands late, as on the console.
    return {lui(t0, 0x6666), lh(t1, 0x176, s1),  ori(t0, t0, magic_lo), mult(t0, t1), nop, mfhi(t2),
            sra(t3, t2, 5),  addu(t4, t3, zero), addiu(t5, t4, -16),    jr(ra),       nop};
}

TEST_F(InterpWsTest, BackdropEdgeSitesAreRecognisedAndRewritten) {
    // s1 holds the record whose halfword at 0x176 is the scroll.
    const uint32_t combine = kCode + 7 * 4, adjust = kCode + 8 * 4;
    std::vector<uint32_t> code = edge_code();
    for (size_t i = 0; i < code.size(); ++i)
        psx_write_word(kCode + 4 * uint32_t(i), code[i]);
    ++code_coherence()->code_gen;
    int32_t value = 0;
    EXPECT_EQ(interp_ws_backdrop_site_kind(combine, &value), 2);
    EXPECT_EQ(value, 16);
    EXPECT_EQ(interp_ws_backdrop_site_kind(adjust, &value), 1);
    EXPECT_EQ(value, 16);
    EXPECT_EQ(interp_ws_backdrop_site_kind(kCode + 6 * 4, &value), 0);

    // Native-wide mode with automatic backdrops and an 8-pixel margin: the combine site (a right
    // edge) moves out by 8, the adjust site (a left edge) by -8 from its own base.
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_auto_hooks(0, 1);
    ASSERT_EQ(psx_ws_backdrop_preload(), 1);
    ws_backdrop()->margin = 8;
    psx_write_word(kData + 0x174, 3200u << 16); // halfword at kData + 0x176
    psx_write_word(kData + 0x100, 0x20);        // the table word s4 + 4 * s7 points at
    cpu.gpr[s1] = kData;
    cpu.gpr[s7] = 0x40; //: extent, within 1..256
    cpu.gpr[s4] = kData + 0x100 - 4 * 0x40;
    const uint32_t seq = ws_backdrop()->ring_seq;
    ASSERT_EQ(run(kCode), 1);
    EXPECT_EQ(cpu.gpr[t3], 40u) << "3200 / 10 >> 5";
    EXPECT_EQ(cpu.gpr[t4], 48u);
    EXPECT_EQ(cpu.gpr[t5], 48u - 16 - 8);
    EXPECT_EQ(ws_backdrop()->ring_seq, seq + 2) << "one ring entry per rewritten site";
    EXPECT_EQ(ws_backdrop()->table_lo, kData + 0x100 - 4 * 0x40);
    EXPECT_EQ(ws_backdrop()->table_hi, kData + 0x100 - 4 * 0x40 + 0x20 + 0x400);

    // A different constant is not the divide by ten: no site, plain results.
    code = edge_code(0x6668);
    for (size_t i = 0; i < code.size(); ++i)
        psx_write_word(kCode + 4 * uint32_t(i), code[i]);
    ++code_coherence()->code_gen;
    EXPECT_EQ(interp_ws_backdrop_site_kind(combine, &value), 0);
    ASSERT_EQ(run(kCode), 1);
    EXPECT_EQ(cpu.gpr[t4], (0x66666668ull * 3200 >> 32 >> 5));
}

TEST_F(InterpWsTest, BackdropScanStopsAtTheEndOfRam) {
    // The last word of RAM and the words before it: the window is cut at the array's end.
    const uint32_t last = 0x801FFFFC;
    int32_t value = -1;
    EXPECT_EQ(interp_ws_backdrop_site_kind(last, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(interp_ws_backdrop_site_kind(0x1F800000, &value), 0) << "scratchpad is no site";
}

TEST_F(InterpWsTest, SubtractCostsOneIssueCycleLikeSubu) {
    for (uint32_t insn : {sub(v0, a0, a1), subu(v0, a0, a1)}) {
        put(kCode, {insn, insn, insn, insn, jr(ra), nop});
        cpu.gpr[a0] = 9;
        cpu.gpr[a1] = 4;
        const uint64_t before = psx_get_cycle_count();
        ASSERT_EQ(run(kCode), 1);
        EXPECT_EQ(psx_get_cycle_count() - before, 6u) << std::hex << insn;
        EXPECT_EQ(cpu.gpr[v0], 5u);
    }
}

} // namespace
