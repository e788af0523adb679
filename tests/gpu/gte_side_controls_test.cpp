#include <gtest/gtest.h>

#include "core/cpu/gte/gte_side_controls.h"
#include "gpu/pgxp.h"
#include "gte_test_support.h"

namespace {

constexpr uint32_t kRTPS_SF = 0x80001;

// One vertex straight ahead at depth z with IR1 = x: SX2 = x * H / z + OFX.
class GteSideControls : public GteTest {
  protected:
    void SetUp() override {
        identity_rotation();
        ctrl(26, 0x100); // H
        restore_defaults();
    }
    void TearDown() override {
        restore_defaults();
        gte_geometry_correction_set(0);
    }
    static void restore_defaults() {
        gte_set_display_aspect(4, 3);
        gte_ws_set_suppress(0);
        gte_ws_set_far_threshold(900);
        gte_ws_set_dome_expand(0, 0, 0);
        gte_dome_probe(0, 4000);
        gte_ws_configure_dome_sites(nullptr, 0);
        gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
    }
    int project_x(int x, int z, uint32_t ofx = 0) {
        ctrl(24, ofx);
        data(0, xy(x, 0));
        data(1, static_cast<uint32_t>(z));
        run(kRTPS_SF);
        return static_cast<int16_t>(data(14) & 0xFFFF);
    }
};

TEST_F(GteSideControls, DisplayAspectRatio) {
    gte_set_display_aspect(16, 9);
    EXPECT_EQ(project_x(400, 0x100), 300); // 3/4
    gte_set_display_aspect(4, 3);
    EXPECT_EQ(project_x(400, 0x100), 400);
    gte_set_display_aspect(0, 9); // not positive: identity
    EXPECT_EQ(project_x(400, 0x100), 400);
}

TEST_F(GteSideControls, SquashAppliesToTheProductBeforeTheOffset) {
    gte_set_display_aspect(16, 9);
    // IR1 * q = 3 * 0x10000 + the 3/4 truncation happens on the 16.16 product, OFX added after.
    const uint32_t ofx = 0x00A08000; // 160.5
    const int64_t p = 3 * 0x10000;   // IR1 = 3, q = 1.0
    const int64_t expected = (p * 3 / 4 + ofx) >> 16;
    EXPECT_EQ(project_x(3, 0x100, ofx), expected);
    EXPECT_EQ(project_x(-3, 0x100, ofx), ((-p) * 3 / 4 + ofx) >> 16); // truncation toward zero
}

TEST_F(GteSideControls, SuppressionKeepsFarVerticesUnsquashed) {
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);
    EXPECT_EQ(project_x(0x200, 0x200), 0xC0);  // near: 3/4 of 0x100
    EXPECT_EQ(project_x(0x400, 0x400), 0x100); // beyond the default threshold 900
    gte_ws_set_far_threshold(0x400);
    EXPECT_EQ(gte_ws_get_far_threshold(), 0x400);
    EXPECT_EQ(project_x(0x400, 0x400), 0x100); // the threshold itself counts as far
    gte_ws_set_far_threshold(0x401);
    EXPECT_EQ(project_x(0x400, 0x400), 0xC0);
    int mn, mx, n, nfar;
    gte_ws_get_sz_stats(&mn, &mx, &n, &nfar);
    EXPECT_EQ(mn, 0x200);
    EXPECT_EQ(mx, 0x400);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(nfar, 2);
    gte_ws_get_sz_stats(&mn, &mx, &n, &nfar); // the first report reset them
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(nfar, 0);
}

TEST_F(GteSideControls, DomeExpansionBeyondTheFarThreshold) {
    EXPECT_EQ(gte_ws_set_dome_expand(1, 16, 9), 48); // ratio 48/36
    EXPECT_EQ(project_x(0x300, 0x400), 0x100);       // 0xC0 expanded by 4/3
    EXPECT_EQ(project_x(0x300, 0x200), 0x180);       // near: untouched
    int n = 0, nfar = 0;
    gte_ws_get_sz_stats(nullptr, nullptr, &n, &nfar);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(nfar, 1);
    EXPECT_EQ(gte_ws_set_dome_expand(1, 4, 3), 1); // 12/12: no expansion at all
    EXPECT_EQ(project_x(0x300, 0x400), 0xC0);
    gte_ws_get_sz_stats(nullptr, nullptr, &n, nullptr);
    EXPECT_EQ(n, 0);
}

TEST_F(GteSideControls, SuppressedFarVertexIsCountedOnceAndDomed) {
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);
    gte_ws_set_dome_expand(1, 16, 9);
    project_x(300, 1000);
    int n = 0, nfar = 0;
    gte_ws_get_sz_stats(nullptr, nullptr, &n, &nfar);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(nfar, 1);
}

TEST_F(GteSideControls, DomeCallSiteMatchesOnlyTheConstantSite) {
    gte_set_display_aspect(16, 9);
    gte_ws_set_dome_expand(1, 16, 9);
    const uint32_t sites[] = {0xFFFFFFF8}; // masked to 0x1FFFFFF8
    gte_ws_configure_dome_sites(sites, 1);
    // The site skips the squash and goes to the dome rule; near vertices stay unscaled.
    EXPECT_EQ(project_x(400, 0x100), 400);
    const uint32_t other[] = {0x80012340};
    gte_ws_configure_dome_sites(other, 1);
    EXPECT_EQ(project_x(400, 0x100), 300);
}

TEST_F(GteSideControls, DomeProbeFilesFarVerticesUnderSiteZero) {
    gte_dome_probe(1, 1000);
    project_x(10, 1200);
    project_x(10, 1500);
    project_x(10, 900);
    uint32_t sites[4] = {}, counts[4] = {}, depths[4] = {};
    ASSERT_EQ(gte_dome_probe_dump(sites, counts, depths, 4), 1);
    EXPECT_EQ(sites[0], 0u);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(depths[0], 1500u);
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, depths, 0), 0);
    gte_dome_probe(1, 0); // switching on again clears the table, keeps the threshold
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, depths, 4), 0);
}

TEST_F(GteSideControls, GeometryCacheRecordsPreciseScreenPositions) {
    gte_geometry_correction_set(1);
    ASSERT_EQ(gte_geometry_correction_enabled(), 1);
    ctrl(25, 0x00008000); // OFY: y at n + 0.5
    project_x(5, 0x100, 0x00004000);
    int32_t x = 0, y = 0;
    ASSERT_EQ(gte_geometry_correction_lookup(xy(5, 0), &x, &y), 1);
    EXPECT_EQ(x, 5 * 0x10000 + 0x4000);
    EXPECT_EQ(y, 0x8000);
    EXPECT_EQ(gte_geometry_correction_hits(), 1u);

    // Same screen position from another sub-pixel position: ambiguous for this generation.
    project_x(5, 0x100, 0x00004001);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(5, 0), &x, &y), 0);
    uint32_t lookups, hits, unrec, ambig;
    gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
    EXPECT_EQ(lookups, 2u);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(ambig, 1u);

    // A new generation forgets it without touching memory: an unrecorded miss.
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_geometry_correction_lookup(xy(5, 0), &x, &y), 0);
    gte_geometry_correction_stats(nullptr, nullptr, &unrec, nullptr);
    EXPECT_EQ(unrec, 1u);
    project_x(5, 0x100, 0x00004001);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(5, 0), &x, &y), 1);
    EXPECT_EQ(x, 5 * 0x10000 + 0x4001);
}

TEST_F(GteSideControls, SaturatedScreenPositionsAreNeverRecorded) {
    gte_geometry_correction_set(1);
    project_x(0, 0x100, 0x03FF0000); // exactly 1023: at the limit
    project_x(0, 0x100, 0x03FE8000); // 1022.5
    int32_t x, y;
    EXPECT_EQ(gte_geometry_correction_lookup(xy(1023, 0), &x, &y), 0);
    uint32_t unrec = 0;
    gte_geometry_correction_stats(nullptr, nullptr, &unrec, nullptr);
    EXPECT_EQ(unrec, 1u);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(1022, 0), &x, &y), 1);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(2000, 0), &x, &y), 0); // outside: not counted
    gte_geometry_correction_stats(&unrec, nullptr, nullptr, nullptr);
    EXPECT_EQ(unrec, 2u);
}

TEST_F(GteSideControls, DisabledCacheNeitherRecordsNorAnswers) {
    gte_geometry_correction_set(1);
    project_x(7, 0x100);
    gte_geometry_correction_set(0);
    int32_t x, y;
    EXPECT_EQ(gte_geometry_correction_lookup(xy(7, 0), &x, &y), 0);
    gte_geometry_correction_set(1); // switching bumps the generation: the old entry is gone
    EXPECT_EQ(gte_geometry_correction_lookup(xy(7, 0), &x, &y), 0);
}

TEST_F(GteSideControls, TimelineInvalidationDuringSpeculationWaitsForTheOutermostEnd) {
    gte_geometry_correction_set(1);
    project_x(9, 0x100);
    gte_precision_speculative_begin();
    gte_precision_speculative_begin();
    project_x(10, 0x100); // not recorded while speculating
    int32_t x, y;
    EXPECT_EQ(gte_geometry_correction_lookup(xy(9, 0), &x, &y), 0); // no answers either
    gte_precision_timeline_invalidate();
    gte_precision_speculative_end();
    EXPECT_EQ(gte_geometry_correction_lookup(xy(9, 0), &x, &y), 0);
    gte_precision_speculative_end();
    EXPECT_EQ(gte_geometry_correction_lookup(xy(9, 0), &x, &y), 0); // aged at the last end
    EXPECT_EQ(gte_geometry_correction_lookup(xy(10, 0), &x, &y), 0);
    gte_precision_speculative_end(); // unbalanced end: nothing
    project_x(9, 0x100);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(9, 0), &x, &y), 1);
}

TEST_F(GteSideControls, ReplaySandboxLeavesNoTraceOutsideTheBank) {
    gte_geometry_correction_set(1);
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 0); // already sandboxed
    EXPECT_EQ(project_x(400, 0x100), 300);         // the bank result is the same
    gte_replay_side_effects_end();
    int32_t x, y;
    EXPECT_EQ(gte_geometry_correction_lookup(xy(300, 0), &x, &y), 0);
    int n = -1;
    gte_ws_get_sz_stats(nullptr, nullptr, &n, nullptr);
    EXPECT_EQ(n, 0);
}

TEST(GteDebugRings, CompiledOutRingsAnswerEmpty) {
    char buf[8] = "x";
    EXPECT_EQ(gte_rtp_ring_total() + gte_latch_total() + gte_intpl_ring_total(), 0u);
    EXPECT_EQ(gte_rtp_ring_dump_json(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(gte_fstat_dump_json(nullptr, 0, 3), 0);
    EXPECT_EQ(gte_get_exec_count(), 0u);
}

} // namespace
