// The tables through which the machine reaches the layers above it: a precise vertex produced by
// the GTE follows interpreted stores and loads through the executor's table, and every way of
// switching an enhancement on or giving a layer work puts that layer's own functions in its row
// (a row left with the entries that do nothing would lose the feature without a word).
#include "core/enhancement_hooks.h"
#include "core/layer_hooks.h"

#include "core/code_coherence.h"
#include "core/cpu/gte/gte.h"
#include "core/cpu/gte/gte_side_controls.h"
#include "gpu/pgxp.h"
#include "gpu/widescreen.h"
#include "gpu/widescreen_interp_sites.h"
#include "gpu/widescreen_setup.h"
#include "interp_fixture.h"
#include "mods/dispatch_hooks.h"
#include "mods/mod_runtime_session.h"
#include "mods/text_xlate_state.h"
#include "state/boot_state.h"
#include "state/netplay.h"
#include "state/selfcheck_pads.h"
#include "tests/support/temp_dir.h"
#include "tests/support/widescreen_sites_reset.h"

#include <filesystem>
#include <functional>

namespace {

using namespace mips;

constexpr uint32_t kSxy2 = 14;
constexpr uint32_t kPacked = (3u << 16) | 5; // SX 5, SY 3
constexpr int32_t kX = 5 * 65536 + 0x1234;
constexpr int32_t kY = 3 * 65536 + 0xFF00;

uint32_t swc2(uint32_t rt, int32_t off, uint32_t base) {
    return mips_i_type(MIPS_OP_SWC2, base, rt, uint32_t(off));
}
uint32_t lw(uint32_t rt, int32_t off, uint32_t base) {
    return mips_i_type(MIPS_OP_LW, base, rt, uint32_t(off));
}
uint32_t sw(uint32_t rt, int32_t off, uint32_t base) {
    return mips_i_type(MIPS_OP_SW, base, rt, uint32_t(off));
}

class VertexThroughInterpreter : public InterpTest {
  protected:
    void SetUp() override {
        InterpTest::SetUp();
        ASSERT_EQ(pgxp_set_enabled(1), 1);
        pgxp_set_tolerance(1.0f);
    }
    void TearDown() override {
        pgxp_set_enabled(0);
        pgxp_set_tolerance(0.5f);
        InterpTest::TearDown();
    }
};

TEST_F(VertexThroughInterpreter, AProjectedVertexFollowsStoresAndLoads) {
    struct Case {
        const char* what;
        std::initializer_list<uint32_t> code; // t0 = kData
        uint32_t precise_at;
    };
    const Case cases[] = {
        {"swc2 of SXY2", {swc2(kSxy2, 0, t0), jr(ra), nop}, kData},
        {"swc2, lw, sw elsewhere",
         {swc2(kSxy2, 0, t0), lw(t1, 0, t0), nop, sw(t1, 0x40, t0), jr(ra), nop},
         kData + 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pgxp_invalidate_all();
        put(kCode, c.code);
        ++code_coherence()->code_gen;
        gte_write_data(&cpu, kSxy2, kPacked);
        pgxp_test_seed_gte_sxy(2, kPacked, kX, kY, 100, 1);
        PGXPStats before{}, after{};
        pgxp_get_stats(&before);
        cpu.gpr[t0] = kData;
        ASSERT_EQ(run(kCode), 1);
        ASSERT_EQ(word_at(c.precise_at), kPacked);
        int32_t x = 0, y = 0;
        uint16_t z = 0;
        ASSERT_EQ(pgxp_load_precise_word(c.precise_at, kPacked, &x, &y, &z), 1);
        EXPECT_EQ(x, kX);
        EXPECT_EQ(y, kY);
        EXPECT_EQ(z, 100);
        pgxp_get_stats(&after);
        EXPECT_EQ(after.swc2_stores - before.swc2_stores, 1u);
    }
}

class RowsInstalled : public TempDirTest {
  protected:
    void TearDown() override {
        pgxp_set_enabled(0);
        reset_widescreen_sites();
        boot_state_set_capture("", 0, 0);
        text_xlate::reset();
        TempDirTest::TearDown();
    }
};

// Each row starts from the entries that do nothing; switching the feature on must replace them.
TEST_F(RowsInstalled, SwitchingOnOrArmingInstallsTheLayersOwnFunctions) {
    const std::string dir_text = dir().string();
    struct Case {
        const char* what;
        std::function<void()> clear, arm;
        std::function<bool()> installed;
    };
    const Case cases[] = {
        {"precise vertices", [] { psx_enhancement_vertex_hooks_install(nullptr); },
         [] { pgxp_set_enabled(1); },
         [] {
             const PsxVertexHooks& v = g_enhancement_hooks.vertex;
             return v.load == psx_pgxp_load && v.store == psx_pgxp_store && v.alu == psx_pgxp_alu &&
                    v.muldiv == psx_pgxp_muldiv && v.cop2 == psx_pgxp_cop2 &&
                    v.gte_store_word == gte_precision_store_word && g_pgxp_active == 1;
         }},
        {"widescreen sites", [] { psx_enhancement_ws_hooks_install(nullptr); },
         [] {
             const uint32_t site = 0x80100000u;
             gpu_ws_set_explicit_cull_sites(&site, 1, nullptr, 0, nullptr, 0);
         },
         [] {
             const PsxWidescreenSiteHooks& w = g_enhancement_hooks.ws;
             return w.addi == interp_ws_addi && w.slti == interp_ws_slti &&
                    w.backdrop == interp_ws_backdrop && w.sh == interp_ws_sh &&
                    g_ws_interp_hooks == 1;
         }},
        {"boot capture", [] { psx_state_hooks_install(nullptr); },
         [&] { boot_state_set_capture((dir_text + "/boot.state").c_str(), 1, 2); },
         [] {
             const PsxStateHooks& h = g_layer_hooks.state;
             return h.game_started == boot_state_trigger_capture &&
                    h.netplay_on == psx_netplay_active &&
                    h.netplay_resimulating == psx_netplay_is_resimulating &&
                    h.pad_mash_override == psx_selfcheck_mash_override &&
                    h.note_pad == psx_selfcheck_note_pad;
         }},
        {"text translation", [] { psx_mod_hooks_install(nullptr); },
         [&] {
             std::filesystem::create_directories(dir() / "translations");
             text_xlate_init(dir_text.c_str(), "en");
         },
         [] {
             return g_layer_hooks.mods.text_on_dispatch == text_xlate_on_dispatch &&
                    g_layer_hooks.mods.plan_on_dispatch == mod_runtime_on_dispatch;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.clear();
        EXPECT_FALSE(c.installed()) << "cleared row";
        c.arm();
        EXPECT_TRUE(c.installed());
    }
}

// The GTE keeps precise vertices and the widescreen layer's vertex count in step whether or not
// either is switched on, so their rows must hold their own functions before anything arms them.
TEST(GteRows, HoldTheEnhancementsFunctionsFromTheStart) {
    const PsxGteVertexHooks& v = g_gte_enhancement_hooks.vertex;
    EXPECT_TRUE(v.push_sxy == pgxp_gte_push_sxy && v.screen_xy == pgxp_get_gte_sxy &&
                v.reg_written == pgxp_gte_reg_written && v.invalidate_all == pgxp_invalidate_all &&
                v.suppress_begin == pgxp_suppress_begin && v.suppress_end == pgxp_suppress_end &&
                v.store_reg == pgxp_store_gte_reg && v.load_word == pgxp_load_precise_word);
    const PsxGteWidescreenHooks& w = g_gte_enhancement_hooks.ws;
    EXPECT_TRUE(w.present_native_43 == gpu_ws_present_native_43 &&
                w.precise_nclip == gpu_ws_precise_nclip_enabled &&
                w.note_projection == psx_ws_note_gte_project);
}

} // namespace
