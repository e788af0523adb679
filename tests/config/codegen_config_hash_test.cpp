#include "config/codegen_config_hash.h"

#include <gtest/gtest.h>

using namespace CorvaneV4;

namespace {

// Every hashed list empty and every hashed flag and number 0 (the screen immediates have
// non-empty defaults, so they are cleared).
GameConfig zero_config() {
    GameConfig c;
    c.cull_screen_w_imms.clear();
    c.cull_screen_h_imms.clear();
    return c;
}

RecompilerPatch patch(uint32_t address, uint32_t expected, uint32_t replacement,
                      const char* id = "p") {
    RecompilerPatch p;
    p.id = id;
    p.address = address;
    p.expected = expected;
    p.replacement = replacement;
    return p;
}

TEST(CodegenConfigHash, ReferenceVectors) {
    EXPECT_EQ(overlay_codegen_config_hash(zero_config()), 0x2E7B7927u);

    GameConfig c = zero_config();
    c.sprite_tag_funcs = {5, 3, 5, 1};
    EXPECT_EQ(overlay_codegen_config_hash(c), 0x18DC8DCBu);
    c.sprite_tag_funcs = {1, 3, 5};
    EXPECT_EQ(overlay_codegen_config_hash(c), 0x18DC8DCBu);

    c = zero_config();
    c.patches = {patch(0x80010000, 0x1000FFFF, 0)};
    EXPECT_EQ(overlay_codegen_config_hash(c), 0xC5B9F285u);
    c.patches = {patch(0x00010000, 0x1000FFFF, 0)};
    EXPECT_EQ(overlay_codegen_config_hash(c), 0xC5B9F285u);

    c = zero_config();
    c.load_charge_batch_funcs = {2, 2};
    EXPECT_EQ(overlay_codegen_config_hash(c), 0x55F876C5u);
    c.load_charge_batch_funcs = {2};
    EXPECT_EQ(overlay_codegen_config_hash(c), 0x7DFDC754u);
}

TEST(CodegenConfigHash, ListsAreLabelledAndRecordsUnordered) {
    GameConfig a = zero_config();
    a.cull_bias_sites = {0x80020000};
    GameConfig b = zero_config();
    b.cull_range_sites = {0x80020000};
    EXPECT_NE(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));

    GameConfig p = zero_config();
    p.patches = {patch(0x80010000, 1, 2, "first"), patch(0x80010004, 3, 4, "second")};
    p.cull_angle_sites = {{0x80030000, 0x24080010}, {0x80030004, 0x24090020}};
    GameConfig q = p;
    std::swap(q.patches[0], q.patches[1]);
    std::swap(q.cull_angle_sites[0], q.cull_angle_sites[1]);
    q.patches[0].id = "renamed";
    q.patches[1].note = "a note";
    EXPECT_EQ(overlay_codegen_config_hash(p), overlay_codegen_config_hash(q));

    GameConfig cone = zero_config();
    WidescreenAspectConeSite site;
    site.address = 0x80040000;
    site.expected = 0x28420200;
    site.cosine_threshold = 512;
    site.object_reg = site.x_reg = site.z_reg = site.y_reg = 4;
    cone.aspect_cone_sites = {site};
    const uint32_t guarded = overlay_codegen_config_hash(cone);
    cone.aspect_cone_sites[0].queue_guard = false;
    EXPECT_NE(overlay_codegen_config_hash(cone), guarded);

    // Settings the code generator never reads take no part.
    GameConfig other = zero_config();
    other.hot_funcs = {1};
    other.data_shard_funcs = {2};
    other.dome_call_sites = {3};
    other.bg2d_ring_cols = 128;
    other.runtime.overlay_cache = true;
    EXPECT_EQ(overlay_codegen_config_hash(other), 0x2E7B7927u);
}

} // namespace
