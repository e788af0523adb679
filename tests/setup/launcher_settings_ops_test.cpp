// The settings rows: each cycle written out as the value sequence the panels must show, each
// label as the text for a value, the offer switches and the view-mode and aspect walks.
#include "launcher_test_support.h"
#include "setup/launcher_settings_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Field = int RecompLauncherCSettings::*;
using Op = void (*)(LauncherModel*);
using Label = const char* (*)(const LauncherModel*);

class LauncherSettingsOps : public ::testing::Test {
  protected:
    void SetUp() override {
        config = psx_config();
        launcher_model_init(m.get(), nullptr, &config, nullptr);
    }
    RecompLauncherCConfig config;
    ModelBox m;
};

struct CycleRow {
    const char* name;
    Op op;
    Field field;
    std::vector<int> from; // each value ...
    std::vector<int> to;   // ... becomes this after one cycle
};

TEST_F(LauncherSettingsOps, CyclesStepThroughTheirValueSetsAndMendStrangeValues) {
    const std::vector<CycleRow> rows = {
        {"scale",
         launcher_model_cycle_scale,
         &RecompLauncherCSettings::scale,
         {1, 2, 5, 6, 0, -3, 9},
         {2, 3, 6, 1, 1, 1, 1}},
        {"frequency",
         launcher_model_cycle_freq,
         &RecompLauncherCSettings::frequency,
         {32040, 32000, 44100, 48000, 22050},
         {32000, 44100, 48000, 32040, 32000}},
        {"window",
         launcher_model_cycle_window_size,
         &RecompLauncherCSettings::window_width,
         {960, 1280, 1600, 1920, 1000, 0},
         {1280, 1600, 1920, 960, 1280, 1280}},
        {"supersampling",
         launcher_model_cycle_supersampling,
         &RecompLauncherCSettings::supersampling,
         {1, 2, 3, 4, 0, -1, 7},
         {2, 3, 4, 1, 2, 2, 1}},
        {"aa",
         launcher_model_cycle_aa,
         &RecompLauncherCSettings::antialiasing,
         {0, 2, 4, 8, 3, 16},
         {2, 4, 8, 0, 0, 0}},
        {"fmv filter",
         launcher_model_cycle_fmv_filter,
         &RecompLauncherCSettings::fmv_filter,
         {1, 2, 3, 4, 0, 9},
         {2, 3, 4, 1, 1, 1}},
        {"interp fps",
         launcher_model_cycle_interp_fps,
         &RecompLauncherCSettings::frame_interpolation_fps,
         {90, 120, 144, 165, 240, 0, 60},
         {120, 144, 165, 240, 0, 90, 90}},
        {"rewind depth",
         launcher_model_cycle_rewind_depth,
         &RecompLauncherCSettings::rewind_depth,
         {50, 100, 150, 200, 75},
         {100, 150, 200, 50, 100}},
        {"rewind interval",
         launcher_model_cycle_rewind_interval,
         &RecompLauncherCSettings::rewind_interval,
         {1, 4, 8, 12, 15, 30, 7},
         {4, 8, 12, 15, 30, 1, 30}},
        {"vsync",
         launcher_model_cycle_vsync,
         &RecompLauncherCSettings::vsync,
         {1, 2, 3, 0, 5},
         {2, 3, 1, 2, 2}},
        {"fullscreen",
         launcher_model_cycle_fullscreen,
         &RecompLauncherCSettings::fullscreen,
         {0, 1, 2, -1, 3},
         {1, 2, 0, 1, 0}},
        {"screen kind",
         launcher_model_cycle_screen_kind,
         &RecompLauncherCSettings::crt_filter,
         {0, 1, 2, 3, 9, -2},
         {1, 2, 3, 0, 0, 1}},
        {"deadzone",
         launcher_model_cycle_deadzone_pct,
         nullptr,
         {0, 5, 45, 50, 7, 49, 80, -4},
         {5, 10, 50, 0, 10, 50, 0, 5}},
    };
    for (const CycleRow& row : rows) {
        ASSERT_EQ(row.from.size(), row.to.size()) << row.name;
        for (size_t i = 0; i < row.from.size(); ++i) {
            int& value =
                row.field != nullptr ? m->settings.*row.field : m->settings.deadzone_pct[0];
            value = row.from[i];
            m->settings.deadzone_pct[1] = 33;
            row.op(m.get());
            EXPECT_EQ(value, row.to[i]) << row.name << " from " << row.from[i];
            if (row.field == nullptr) {
                EXPECT_EQ(m->settings.deadzone_pct[1], row.to[i]);
            }
        }
    }
}

struct LabelRow {
    const char* name;
    Label label;
    Field field;
    int value;
    const char* text;
};

TEST_F(LauncherSettingsOps, LabelsShowTheValueOrTheFallbackText) {
    const std::vector<LabelRow> rows = {
        {"scale", launcher_model_scale_label, &RecompLauncherCSettings::scale, 0, "1x"},
        {"scale", launcher_model_scale_label, &RecompLauncherCSettings::scale, 4, "4x"},
        {"freq", launcher_model_freq_label, &RecompLauncherCSettings::frequency, 44100, "44100 Hz"},
        {"ss", launcher_model_supersampling_label, &RecompLauncherCSettings::supersampling, 0,
         "1x"},
        {"ss", launcher_model_supersampling_label, &RecompLauncherCSettings::supersampling, 9,
         "4x"},
        {"ss", launcher_model_supersampling_label, &RecompLauncherCSettings::supersampling, 3,
         "3x"},
        {"aa", launcher_model_aa_label, &RecompLauncherCSettings::antialiasing, 3, "On"},
        {"aa", launcher_model_aa_label, &RecompLauncherCSettings::antialiasing, 16, "On"},
        {"aa", launcher_model_aa_label, &RecompLauncherCSettings::antialiasing, 8, "8x"},
        {"aa", launcher_model_aa_label, &RecompLauncherCSettings::antialiasing, 0, "Off"},
        {"tex", launcher_model_texture_filter_label, &RecompLauncherCSettings::texture_filtering, 1,
         "Bilinear"},
        {"fmv", launcher_model_fmv_filter_label, &RecompLauncherCSettings::fmv_filter, 3, "Sharp"},
        {"fmv", launcher_model_fmv_filter_label, &RecompLauncherCSettings::fmv_filter, 0,
         "Bicubic"},
        {"fps", launcher_model_interp_fps_label, &RecompLauncherCSettings::frame_interpolation_fps,
         0, "Display refresh"},
        {"fps", launcher_model_interp_fps_label, &RecompLauncherCSettings::frame_interpolation_fps,
         144, "144 fps"},
        {"depth", launcher_model_rewind_depth_label, &RecompLauncherCSettings::rewind_depth, 150,
         "150"},
        {"depth", launcher_model_rewind_depth_label, &RecompLauncherCSettings::rewind_depth, 7,
         "50"},
        {"interval", launcher_model_rewind_interval_label,
         &RecompLauncherCSettings::rewind_interval, 7, "15"},
        {"vsync", launcher_model_vsync_label, &RecompLauncherCSettings::vsync, 2, "Off"},
        {"vsync", launcher_model_vsync_label, &RecompLauncherCSettings::vsync, 3, "Adaptive"},
        {"vsync", launcher_model_vsync_label, &RecompLauncherCSettings::vsync, 0, "On"},
        {"full", launcher_model_fullscreen_label, &RecompLauncherCSettings::fullscreen, 7,
         "Exclusive"},
        {"kind", launcher_model_screen_kind_label, &RecompLauncherCSettings::crt_filter, 3,
         "Trinitron"},
        {"cells", launcher_model_ws_cells_label, &RecompLauncherCSettings::ws_cells, 0, "8 cells"},
        {"cells", launcher_model_ws_cells_label, &RecompLauncherCSettings::ws_cells, 40,
         "16 cells"},
        {"renderer", launcher_model_renderer_label, &RecompLauncherCSettings::renderer, 1,
         "OpenGL"},
        {"layout", launcher_model_display_layout_label, &RecompLauncherCSettings::display_layout, 3,
         "Default"},
        {"language", launcher_model_language_label, &RecompLauncherCSettings::language, 0, ""},
    };
    for (const LabelRow& row : rows) {
        m->settings.*row.field = row.value;
        EXPECT_STREQ(row.label(m.get()), row.text) << row.name << " " << row.value;
    }
    m->settings.deadzone_pct[0] = 73;
    EXPECT_STREQ(launcher_model_deadzone_pct_label(m.get()), "50%");
}

TEST_F(LauncherSettingsOps, WindowSizeLabelFollowsTheAspect) {
    const struct {
        int width, aspect;
        const char* text;
    } rows[] = {{1920, 2, "1920 \xC3\x97 822"},
                {1920, 1, "1920 \xC3\x97 1080"},
                {1920, 0, "1920 \xC3\x97 1440"},
                {0, 0, "960 \xC3\x97 720"},
                {1280, 9, "1280 \xC3\x97 548"}};
    for (const auto& row : rows) {
        m->settings.window_width = row.width;
        m->settings.aspect = row.aspect;
        EXPECT_STREQ(launcher_model_window_size_label(m.get()), row.text);
    }
}

TEST_F(LauncherSettingsOps, OfferSwitchesGuardTheirSettings) {
    // Nothing of these is offered by the console's default configuration.
    m->settings.widescreen = 0;
    m->settings.affine_filter = 0;
    m->settings.adaptive_view = 0;
    m->settings.linear_filter = 0;
    launcher_model_toggle_widescreen(m.get());
    launcher_model_toggle_affine_filter(m.get());
    launcher_model_toggle_adaptive_view(m.get());
    launcher_model_cycle_scaling_filter(m.get());
    launcher_model_set_shader_path(m.get(), "crt.glslp");
    EXPECT_EQ(m->settings.widescreen, 0);
    EXPECT_EQ(m->settings.affine_filter, 0);
    EXPECT_EQ(m->settings.adaptive_view, 0);
    EXPECT_EQ(m->settings.linear_filter, 0);
    EXPECT_STREQ(m->settings.shader_path, "");

    m->offer_rewind = 0;
    m->offer_vsync = 0;
    m->offer_fmv_filter = 0;
    m->settings.rewind_depth = 50;
    m->settings.vsync = 1;
    m->settings.fmv_filter = 1;
    launcher_model_cycle_rewind_depth(m.get());
    launcher_model_cycle_vsync(m.get());
    launcher_model_cycle_fmv_filter(m.get());
    EXPECT_EQ(m->settings.rewind_depth, 50);
    EXPECT_EQ(m->settings.vsync, 1);
    EXPECT_EQ(m->settings.fmv_filter, 1);

    // Offered: a shader path moves the video mode and the renderer along; linear filtering
    // clears sharp fractional scaling.
    m->offer_shader = 1;
    m->offer_sharp_fractional = 1;
    launcher_model_set_shader_path(m.get(), "crt.glslp");
    EXPECT_STREQ(m->settings.shader_path, "crt.glslp");
    EXPECT_EQ(m->settings.video_mode, 2);
    EXPECT_EQ(m->settings.renderer, 1);
    const char* filters[] = {"Linear", "Sharp fractional", "Nearest", "Linear"};
    for (const char* expected : filters) {
        launcher_model_cycle_scaling_filter(m.get());
        EXPECT_STREQ(launcher_model_scaling_filter_label(m.get()), expected);
    }
    m->settings.linear_filter = 0;
    m->settings.sharp_fractional = 1;
    launcher_model_toggle_filter(m.get());
    EXPECT_EQ(m->settings.linear_filter, 1);
    EXPECT_EQ(m->settings.sharp_fractional, 0);
}

std::vector<std::string> walk(LauncherModel* m, Op op, Label label, int steps) {
    std::vector<std::string> seen{label(m)};
    for (int i = 0; i < steps; ++i) {
        op(m);
        seen.push_back(label(m));
    }
    return seen;
}

TEST_F(LauncherSettingsOps, ViewModeAndAspectWalks) {
    using V = std::vector<std::string>;
    m->offer_widescreen = 1;
    m->offer_adaptive_view = 1;
    m->aspect_mask = 0;
    EXPECT_EQ(walk(m.get(), launcher_model_cycle_view_mode, launcher_model_view_mode_label, 3),
              (V{"Native", "16:9 fixed", "Adaptive", "Native"}));

    // With aspects offered by mask the walk goes through them, then adaptive view.
    m->aspect_mask = 6;
    m->settings.aspect = 0;
    EXPECT_EQ(
        walk(m.get(), launcher_model_cycle_view_mode, launcher_model_view_mode_label, 4),
        (V{"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"}));

    // A host list replaces the built-in names.
    const char* names[] = {"Native", "Wide"};
    m->aspect_names = names;
    m->aspect_count = 2;
    m->offer_adaptive_view = 0;
    m->settings.aspect = 0;
    EXPECT_EQ(walk(m.get(), launcher_model_cycle_view_mode, launcher_model_view_mode_label, 2),
              (V{"Native", "Wide", "Native"}));
    m->aspect_names = nullptr;
    m->aspect_count = 0;

    const struct {
        uint32_t mask;
        V seen;
    } aspects[] = {{4, {"4:3 (Native)", "21:9 (Ultrawide)", "4:3 (Native)"}},
                   {2, {"4:3 (Native)", "16:9 (Widescreen)", "4:3 (Native)"}},
                   {6, {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"}}};
    for (const auto& row : aspects) {
        m->aspect_mask = row.mask;
        m->settings.aspect = 0;
        EXPECT_EQ(walk(m.get(), launcher_model_cycle_aspect, launcher_model_aspect_label, 2),
                  row.seen)
            << row.mask;
    }
    EXPECT_EQ(launcher_model_aspect_offered(m.get(), 0), 1);
    m->aspect_mask = 4;
    EXPECT_EQ(launcher_model_aspect_offered(m.get(), 1), 0);
    EXPECT_EQ(launcher_model_aspect_offered(m.get(), 2), 1);
    EXPECT_EQ(launcher_model_aspect_offered(m.get(), 3), 0);
}

TEST_F(LauncherSettingsOps, NameTablesAndNullModels) {
    EXPECT_STREQ(launcher_button_name(0), "Up");
    EXPECT_STREQ(launcher_button_name(11), "Select");
    EXPECT_STREQ(launcher_hotkey_name(15), "Save states menu");
    EXPECT_STREQ(launcher_view_name(5), "Assist Tools");
    for (int bad : {-1, 12})
        EXPECT_STREQ(launcher_button_name(bad), "?");
    for (int bad : {-1, 16})
        EXPECT_STREQ(launcher_hotkey_name(bad), "?");
    for (int bad : {-1, 7})
        EXPECT_STREQ(launcher_view_name(bad), "?");

    EXPECT_STREQ(launcher_model_view_mode_label(nullptr), "Native");
    EXPECT_STREQ(launcher_model_scaling_filter_label(nullptr), "Nearest");
    EXPECT_STREQ(launcher_model_rewind_depth_label(nullptr), "50");
    EXPECT_STREQ(launcher_model_rewind_interval_label(nullptr), "15");
    EXPECT_STREQ(launcher_model_vsync_label(nullptr), "On");
    EXPECT_STREQ(launcher_model_fmv_filter_label(nullptr), "Bicubic");
    launcher_model_cycle_view_mode(nullptr);
    launcher_model_cycle_deadzone_pct(nullptr);
    launcher_model_volume_delta(nullptr, 5);
}

} // namespace
