// UI squash in projection widescreen: squash arithmetic worked by hand, the thirds and group
// rules, the linked-list prepass over a list built in guest RAM, and tagged packets.
#include "gpu/widescreen_ui.h"

#include "core/memory.h"
#include "core/session_values.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_setup.h"
#include "gpu/ws_linked_list.h"
#include "gpu_fixture.h"

#include <cstring>
#include <vector>

namespace {

class WidescreenUiTest : public GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        saved_frame_ = psx_frame_count();
        psx_set_frame_count(0x52000000 + 1000 * ++s_run);
        gpu_write_gp1(0x08000001); // 320 x 240
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_full_2d(1); // always gameplay: the squash is never suspended
        gpu_ws_set_auto_ui_squash(1);
        gpu_ws_forget_fmv_cache();
    }
    void TearDown() override {
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_set_auto_ui_squash(0);
        gpu_ws_set_gte_game_mode(0);
        gpu_core()->gp0_cmd_source_addr = 0xFFFFFFFF;
        psx_set_frame_count(saved_frame_);
        GpuTest::TearDown();
    }
    static void put(uint32_t address, uint32_t w) {
        std::memcpy(ram + (address & 0x1FFFFC), &w, 4);
    }
    // A node of `words` at `address` linking to `next`.
    static void node(uint32_t address, std::vector<uint32_t> words, uint32_t next) {
        put(address, uint32_t(words.size()) << 24 | (next & 0xFFFFFF));
        for (size_t i = 0; i < words.size(); ++i)
            put(address + 4 + 4 * uint32_t(i), words[i]);
    }
    static std::vector<uint32_t> sprite16(int x, int y, uint32_t clut) {
        return {0x7C808080, uint32_t(y) << 16 | uint32_t(x & 0xFFFF), clut << 16};
    }
    uint64_t saved_frame_ = 0;
    static inline uint32_t s_run = 0;
};

TEST_F(WidescreenUiTest, FixedSpriteIsSquashedAboutItsThird) {
    gpu_ws_configure(16, 9, 0, 1, 1); // hud_sprt_squash
    struct Case {
        int32_t x, new_x, width;
    } cases[] = {
        {300, 305, 12}, // right third: anchor 320, (-20 * 3 - 2) / 4 = -15
        {4, 3, 12},     // left third: anchor 0, (4 * 3 + 2) / 4 = 3
        {152, 154, 12}, // centre: anchor 160, (-8 * 3 - 2) / 4 = -6
    };
    for (const Case& c : cases) {
        int32_t x = c.x;
        EXPECT_EQ(ws_sprt_fixed_transform(&x, 100, 16), c.width) << c.x;
        EXPECT_EQ(x, c.new_x) << c.x;
    }
    gpu_ws_configure(16, 9, 0, 0, 1);
    int32_t x = 300;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, 100, 16), 0) << "no rule applies";
    EXPECT_EQ(x, 300);
}

TEST_F(WidescreenUiTest, GroupsJoinSameKeyNeighbours) {
    // Two icons with one key 20 pixels apart share the group's anchor; 30 apart they do not.
    WsUiCandidate near[2] = {{7, 20, 16, 0, 0, 0}, {7, 56, 16, 0, 0, 0}};
    ws_ui_group_assign(near, 2, 320, 0);
    EXPECT_EQ(near[0].anchor, near[1].anchor);
    WsUiCandidate far[3] = {{7, 90, 16, 0, 0, 0}, {7, 136, 16, 0, 0, 0}, {8, 100, 16, 0, 0, 0}};
    ws_ui_group_assign(far, 3, 320, 0);
    EXPECT_EQ(far[0].anchor, 0);   // 6 * 98 < 640: left
    EXPECT_EQ(far[1].anchor, 160); // 6 * 144 = 864: centre
    EXPECT_EQ(far[2].anchor, 160); // another key, on its own: 6 * 108 = 648 is the centre
    ws_ui_group_assign(far, 3, 320, 1);
    EXPECT_EQ(far[0].anchor, 160) << "dense: everything about the centre";
    EXPECT_EQ(ws_ui_anchor_for_bounds(300, 16, 320), 320);
}

TEST_F(WidescreenUiTest, AxisAlignedQuadsInAnyVertexOrder) {
    const int32_t rx[4] = {40, 10, 40, 10}, ry[4] = {20, 5, 5, 20};
    EXPECT_EQ(ws_axis_aligned_quad(rx, ry), 1);
    const int32_t px[4] = {10, 40, 15, 45}, py[4] = {5, 5, 20, 20};
    EXPECT_EQ(ws_axis_aligned_quad(px, py), 0);
    const int32_t flat_x[4] = {10, 40, 10, 40}, flat_y[4] = {5, 5, 5, 5};
    EXPECT_EQ(ws_axis_aligned_quad(flat_x, flat_y), 0);
}

// The prepass keeps the candidates of the last ordering-table slot that has any: the same sprite
// linked before a later empty node is left alone.
TEST_F(WidescreenUiTest, PrepassListsTheLastSlotsInterface) {
    GpuCoreState* const gs = gpu_core();
    constexpr uint32_t kList = 0x80130000;
    node(kList, {}, kList + 0x100);
    node(kList + 0x100, sprite16(300, 200, 0x7F00), kList + 0x200); // rank 0
    node(kList + 0x200, {}, kList + 0x300);
    node(kList + 0x300, sprite16(300, 200, 0x7F00), 0xFFFFFF); // rank 1: the interface
    gpu_ws_prepass_linked_list(kList);
    ASSERT_EQ(ws_ui_state()->prepass_count, 1u);
    EXPECT_EQ(ws_ui_state()->prepass_rank, 1);
    EXPECT_EQ(ws_ui_state()->prepass[0].anchor, 320);
    EXPECT_EQ(ws_ui_state()->prepass[0].packet, (kList + 0x304) & 0x1FFFFC);

    int32_t x = 300, w = 16;
    gs->gp0_cmd_source_addr = kList + 0x104;
    EXPECT_EQ(ws_auto_ui_transform_rect(&x, 200, &w, 16), 0) << "the earlier copy";
    gs->gp0_cmd_source_addr = kList + 0x304;
    EXPECT_EQ(ws_auto_ui_transform_rect(&x, 200, &w, 16), 1);
    EXPECT_EQ(x, 305);
    EXPECT_EQ(w, 12);
}

TEST_F(WidescreenUiTest, ManySmallQuadsMakeADenseInterface) {
    constexpr uint32_t kList = 0x80140000;
    node(kList, {}, kList + 0x10);
    uint32_t at = kList + 0x10;
    for (int i = 0; i < 40; ++i) {
        const int x = (i % 10) * 30, y = (i / 10) * 20;
        auto v = [](int vx, int vy) { return uint32_t(vy) << 16 | uint32_t(vx); };
        const uint32_t next = i == 39 ? 0xFFFFFF : at + 0x40;
        node(at,
             {0x2C808080, v(x, y), 0x12340000, v(x + 8, y), 0x00050000, v(x, y + 8), 0,
              v(x + 8, y + 8), 0},
             next);
        at = next;
    }
    gpu_ws_prepass_linked_list(kList);
    ASSERT_EQ(ws_ui_state()->prepass_count, 40u);
    EXPECT_EQ(ws_ui_state()->dense, 1);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(ws_ui_state()->prepass[i].anchor, 160) << i;
    // With GTE gameplay detection on the same list is not dense.
    gpu_ws_set_gte_game_mode(1);
    gpu_ws_prepass_linked_list(kList);
    EXPECT_EQ(ws_ui_state()->dense, 0);
}

TEST_F(WidescreenUiTest, TaggedPacketsStayTaggedForTwoFrames) {
    GpuCoreState* const gs = gpu_core();
    gpu_ws_configure(16, 9, 0x800E0000, 0, 1);
    put(0x800E0000, 40); // the anchor the game keeps
    CPUState cpu{};
    // Tag slot 16k + 15: clear of the slots the tag-table test of the configuration fills.
    cpu.gpr[4] = 0x80150000 + 64 * s_run + 60;
    psx_ws_sprite_tag(&cpu);
    gs->gp0_cmd_source_addr = cpu.gpr[4] + 4; // the packet's first word follows its tag word
    int32_t anchor = 0;
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    EXPECT_EQ(ws_tagged_anchor(&anchor), 1);
    EXPECT_EQ(anchor, 40);
    psx_set_frame_count(psx_frame_count() + 3);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0) << "tagged three frames ago";
    gs->gp0_cmd_source_addr = 0xFFFFFFFF;
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
}

} // namespace
