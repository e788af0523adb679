// The loaded form of [widescreen] and its sub-tables; the failing cases are fixture files of
// their own (error_widescreen_*.toml).
#include "config/codegen_config_hash.h"
#include "config/game_config.h"
#include "tests/config/insn_words.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace CorvaneV4;
using config_test::insn_word;
using U32s = std::vector<uint32_t>;

// Fixtures are read from the source tree; only the text built from them goes to the temporary
// directory.
const fs::path kWidescreenFixtures = fs::path(CORVANE_SOURCE_DIR) / "tests/config/fixtures";

// Each test goes through the real file loader: the text has its instruction placeholders replaced,
// is written to disk as a project's game.toml, and is then read back.
class WidescreenConfig : public TempDirTest {
  protected:
    // Placeholders such as {insn:slt} must be replaced before the write, since the loader reads
    // only what is on disk. Each call rewrites the same project/game.toml, so a test can load
    // several texts in turn and keep every returned config.
    GameConfig load_text(const std::string& text) {
        write_file("project/.gitignore", "");
        write_file("project/game.toml", config_test::substitute_insn_words(text));
        return load_game_config(dir() / "project/game.toml");
    }
    GameConfig load(const std::string& fixture) {
        return load_text(read_file_bytes(kWidescreenFixtures / fixture));
    }
    // The defaults file with `widescreen` appended.
    GameConfig load_with(const std::string& widescreen) {
        // The newline puts the appended table header on a line of its own even if the fixture does
        // not end in one. TOML forbids defining a table twice, so the defaults file must not
        // already hold the header that a test appends.
        return load_text(read_file_bytes(kWidescreenFixtures / "ok_defaults.toml") + "\n" +
                         widescreen);
    }
};

TEST_F(WidescreenConfig, AbsentTableGivesTheDefaults) {
    const GameConfig c = load("ok_defaults.toml");
    EXPECT_TRUE(c.native_wide);
    EXPECT_TRUE(c.offer);
    // All of these flags default to off. They are ORed, so a single one that is on fails the
    // check, though the failure does not tell which.
    EXPECT_FALSE(c.offer_ultrawide || c.adaptive_view || c.hud_sprt_squash || c.auto_ui_squash ||
                 c.full_2d || c.gte_game_mode || c.precise_nclip || c.native_wide_hud_corners ||
                 c.native_wide_backdrop || c.clear_reveal || c.native_wide_flat_backdrop ||
                 c.native_wide_phase_backdrop || c.native_wide_textured_edges ||
                 c.native_wide_full_mirror || c.cull_auto_screen_x || c.cull_auto_backdrop);
    EXPECT_TRUE(c.sprite_tag_funcs.empty() && c.gameplay_state_values.empty() &&
                c.signed_x_bound_sites.empty() && c.cull_bias_sites.empty() &&
                c.cull_branch_keep_sites.empty() && c.cull_keep_sites.empty() &&
                c.cull_angle_sites.empty() && c.aspect_cone_sites.empty() &&
                c.backdrop_x_sites.empty() && c.backdrop_unsquash_funcs.empty() &&
                c.dome_call_sites.empty());
    // The bitwise OR is zero only if each operand is zero, so one comparison covers all of these
    // fields.
    EXPECT_EQ(c.sprite_anchor_addr | c.gameplay_state_addr | c.native_wide_left_hud_packet_lo |
                  c.native_wide_left_hud_packet_hi | c.cull_guard_pixels |
                  c.cull_activation_guard_pixels | c.aspect_cone_forward_addr |
                  c.aspect_cone_queue_reserve,
              0u);
    EXPECT_EQ(c.native_wide_textured_edge_scale, 0);
    // The width and height immediates are the cull lists that start out filled; the tests below
    // show when a key replaces them.
    EXPECT_EQ(c.cull_screen_w_imms, (U32s{320, 321}));
    EXPECT_EQ(c.cull_screen_h_imms, (U32s{224, 241}));
    // The order here must match the expected values below, as the two vectors are compared
    // position by position.
    const U32s bg2d = {c.bg2d_layer_base,          c.bg2d_ring_base, c.bg2d_map_size_addr,
                       c.bg2d_layer_stride_addr,   c.bg2d_ring_cols, c.bg2d_layer_count,
                       c.bg2d_layer_struct_stride, c.bg2d_packet_cap};
    EXPECT_EQ(bg2d, (U32s{0x800971F8, 0x800A21B8, 0x800CD338, 0x8008EC10, 64, 3, 84, 1000}));
    // The layout values above have usable defaults, but these code addresses stay 0 until the file
    // names them.
    EXPECT_EQ(c.bg2d_count_site | c.bg2d_cap_site | c.bg2d_init_func, 0u);
}

TEST_F(WidescreenConfig, EveryKeySet) {
    const GameConfig c = load("ok_widescreen_everything.toml");
    // The higher address comes first, so the loader does not sort this list.
    EXPECT_EQ(c.sprite_tag_funcs, (U32s{0x80021000, 0x80020000}));
    EXPECT_EQ(c.sprite_anchor_addr, 0x800B0000u);
    EXPECT_TRUE(c.hud_sprt_squash && c.auto_ui_squash && c.full_2d && c.gte_game_mode &&
                c.precise_nclip && c.native_wide_hud_corners && c.native_wide_backdrop &&
                c.clear_reveal && c.native_wide_flat_backdrop && c.native_wide_phase_backdrop &&
                c.native_wide_textured_edges && c.native_wide_full_mirror && c.offer_ultrawide &&
                c.adaptive_view);
    // These two are on by default, so false here proves that the file can turn a default off.
    EXPECT_FALSE(c.native_wide || c.offer);
    EXPECT_EQ(c.gameplay_state_addr, 0x800A0000u);
    // 0xFFFFFFFF checks that a state value may use all 32 bits.
    EXPECT_EQ(c.gameplay_state_values, (U32s{3, 0xFFFFFFFF}));
    EXPECT_EQ(c.native_wide_left_hud_packet_lo, 0x100u);
    EXPECT_EQ(c.native_wide_left_hud_packet_hi, 0x200u);
    EXPECT_EQ(c.native_wide_textured_edge_scale, 400);

    // ASSERT rather than EXPECT: a wrong size ends the test here, before the indexing below could
    // run past the end.
    ASSERT_EQ(c.signed_x_bound_sites.size(), 2u);
    EXPECT_EQ(c.signed_x_bound_sites[0].address, 0x80012002u); // alignment is not required
    EXPECT_EQ(c.signed_x_bound_sites[0].expected, insn_word("lui"));
    // 0x1FFFFF covers the low 21 bits, which in a LUI are the target register (5 bits) and the
    // immediate (16 bits). With all of them set the word still loads and is kept whole.
    EXPECT_EQ(c.signed_x_bound_sites[1].expected, insn_word("lui") | 0x1FFFFF);

    // The expected content of each list is its own position counted from 1, so cull_bias_sites
    // holds 1 and cull_nclip_keep_sites holds 13. A key stored in the wrong field therefore shows
    // up as a wrong number. A new list has to keep this numbering in step with the fixture.
    const std::vector<const U32s*> lists = {
        &c.cull_bias_sites,      &c.cull_range_sites,    &c.cull_a1_sites,
        &c.cull_screen_x_sites,  &c.cull_slti_sites,     &c.cull_slti_lower_sites,
        &c.cull_bltz_sites,      &c.cull_negsub_sites,   &c.cull_vxrange_sites,
        &c.cull_depth_sites,     &c.cull_plane_nx_sites, &c.cull_xclip_load_sites,
        &c.cull_nclip_keep_sites};
    for (size_t i = 0; i < lists.size(); ++i)
        EXPECT_EQ(*lists[i], U32s{uint32_t(i + 1)}) << i;
    EXPECT_EQ(c.cull_branch_keep_sites, (U32s{0xE, 0xE})); // repeats are kept
    EXPECT_EQ(c.cull_guard_pixels, 256u);
    // Empty here means that the default pair 320, 321 was dropped: a list in the file replaces the
    // defaults and is not added to them.
    EXPECT_TRUE(c.cull_screen_w_imms.empty());
    EXPECT_EQ(c.cull_screen_h_imms, U32s{0xF0});
    EXPECT_TRUE(c.cull_auto_screen_x && c.cull_auto_backdrop);

    ASSERT_EQ(c.cull_keep_sites.size(), 4u);
    EXPECT_EQ(c.cull_keep_sites[0].address, 0x80040002u);
    EXPECT_EQ(c.cull_keep_sites[0].expected, insn_word("sltiu"));
    EXPECT_EQ(c.cull_keep_sites[0].result, 1u);
    EXPECT_EQ(c.cull_keep_sites[2].expected, insn_word("sltu"));
    ASSERT_EQ(c.cull_angle_sites.size(), 2u);
    EXPECT_EQ(c.cull_angle_sites[1].expected, insn_word("addi_1"));

    EXPECT_EQ(c.aspect_cone_forward_addr, 0x800F0002u);
    // 65535 is the largest unsigned 16-bit value, and register 31 below is the last MIPS general
    // register.
    EXPECT_EQ(c.aspect_cone_object_type_offset, 65535u);
    EXPECT_EQ(c.aspect_cone_y_reg, 31u);
    EXPECT_EQ(c.aspect_cone_hysteresis_pixels, 256u);
    EXPECT_EQ(c.aspect_cone_queue_reserve, 0u); // another type counts as absent
    // Index 2 is the last of the three entries, so this also shows that the whole triple was
    // copied.
    EXPECT_EQ(c.aspect_cone_queue_capacities[2], 32767u);
    EXPECT_EQ(c.aspect_cone_queue_type_masks[2], 0xF0u);
    ASSERT_EQ(c.aspect_cone_sites.size(), 2u);
    const WidescreenAspectConeSite& slti = c.aspect_cone_sites[0];
    EXPECT_EQ(slti.cosine_threshold, 512u); // the SLTI's own immediate
    EXPECT_EQ(slti.object_reg, 4u);
    EXPECT_EQ(slti.x_reg, 9u);
    EXPECT_EQ(slti.z_reg, 6u);
    EXPECT_FALSE(slti.queue_guard);
    const WidescreenAspectConeSite& slt = c.aspect_cone_sites[1];
    // An SLT compares two registers and carries no immediate, so unlike the SLTI site above its
    // threshold cannot come from the instruction word.
    EXPECT_EQ(slt.cosine_threshold, 1023u);
    EXPECT_EQ(slt.object_reg, 0u);
    EXPECT_EQ(slt.x_reg, 5u); // inherited from the table
    EXPECT_TRUE(slt.queue_guard);

    // The seven sites come first and are expected to be 1 to 7, so two swapped keys would change
    // the result. The column count of 1 and the layer count of 0xFFFFFFFF are the two ends of the
    // positive 32-bit range.
    const U32s bg2d = {c.bg2d_count_site,       c.bg2d_startcol_site,       c.bg2d_startx_site,
                       c.bg2d_stream_left_site, c.bg2d_stream_right_site,   c.bg2d_bufbase_site,
                       c.bg2d_cap_site,         c.bg2d_layer_base,          c.bg2d_ring_base,
                       c.bg2d_map_size_addr,    c.bg2d_layer_stride_addr,   c.bg2d_ring_cols,
                       c.bg2d_layer_count,      c.bg2d_layer_struct_stride, c.bg2d_init_func,
                       c.bg2d_packet_cap};
    EXPECT_EQ(bg2d, (U32s{1, 2, 3, 4, 5, 6, 7, 0x80100000, 0x80110000, 0x80120000, 0x80130000, 1,
                          0xFFFFFFFF, 96, 0x80140000, 2000}));
    EXPECT_EQ(c.backdrop_x_sites, U32s{0x80150000});
    EXPECT_EQ(c.backdrop_unsquash_funcs, (U32s{0x80160000, 0x80170000}));
    EXPECT_EQ(c.dome_call_sites, U32s{0x80180000});
}

TEST_F(WidescreenConfig, BoundaryValuesThatLoad) {
    // Zero is also the default, so this shows that it may be written out as well as left out.
    for (int scale : {0, 100, 400})
        EXPECT_EQ(load_with("[widescreen]\nnw_textured_edge_scale = " + std::to_string(scale))
                      .native_wide_textured_edge_scale,
                  scale);
    EXPECT_TRUE(load_with("[widescreen]\nsprite_tag_funcs = []\n").sprite_tag_funcs.empty());
    // The minus sign is accepted in a hex string: the value is negated in unsigned arithmetic, and
    // its low 32 bits are all ones.
    EXPECT_EQ(load_with("[widescreen]\nsprite_anchor_addr = \"-1\"\n").sprite_anchor_addr,
              0xFFFFFFFFu);

    // A table with one key changes only that key: the columns go from 64 to 128 while the other
    // layout values keep their defaults.
    const GameConfig ring = load_with("[widescreen.bg2d]\nring_cols = 128\n");
    EXPECT_EQ(ring.bg2d_ring_cols, 128u);
    EXPECT_EQ(ring.bg2d_layer_count, 3u);
    EXPECT_EQ(ring.bg2d_layer_base, 0x800971F8u);
    EXPECT_EQ(ring.bg2d_count_site, 0u);

    const GameConfig backdrop = load_with("[widescreen.backdrop]\nunsquash_funcs = [\"1\"]\n");
    EXPECT_TRUE(backdrop.backdrop_x_sites.empty());
    EXPECT_EQ(backdrop.backdrop_unsquash_funcs, U32s{1});

    // One address may appear once in each of the three record arrays.
    const GameConfig shared =
        load_with("[[widescreen.cull.keep]]\naddress = \"80010000\"\nexpected = \"{insn:slt}\"\n"
                  "result = 0\n[[widescreen.cull.angle]]\naddress = \"80010000\"\n"
                  "expected = \"{insn:addiu_1023}\"\n");
    // One keep record plus one angle record at the same address make 2.
    EXPECT_EQ(shared.cull_keep_sites.size() + shared.cull_angle_sites.size(), 2u);

    // Hex strings need no 0x prefix: "140" is 0x140, or 320. Setting the widths leaves the default
    // heights in place.
    const GameConfig w_only = load_with("[widescreen.cull]\nscreen_w_imms = [\"140\"]\n");
    EXPECT_EQ(w_only.cull_screen_w_imms, U32s{0x140});
    EXPECT_EQ(w_only.cull_screen_h_imms, (U32s{224, 241}));
}

TEST_F(WidescreenConfig, HashFollowsTheSitesButNotTheirOrderInTheFile) {
    const std::string a = "[[widescreen.cull.angle]]\naddress = \"80050000\"\n"
                          "expected = \"{insn:addiu_1023}\"\n";
    const std::string b = "[[widescreen.cull.angle]]\naddress = \"80050004\"\n"
                          "expected = \"{insn:addi_1}\"\n";
    // The hash with both sites is the reference: swapping the records must give it again, while
    // dropping one must not.
    const uint32_t ab = overlay_codegen_config_hash(load_with(a + b));
    EXPECT_EQ(overlay_codegen_config_hash(load_with(b + a)), ab);
    EXPECT_NE(overlay_codegen_config_hash(load_with(a)), ab);
    EXPECT_NE(overlay_codegen_config_hash(load("ok_widescreen_everything.toml")), ab);
}

} // namespace
