// The overlay's ImGui renderer in a headless context: the compact window's size and two panes,
// the touch layout's scale, and a click on a switch row flipping it.
#include "launcher/runtime_ui.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace {

int g_switch = 0;

class RuntimeUiImGui : public ::testing::Test {
  protected:
    void SetUp() override {
        g_switch = 0;
        item_.key = "graphics.linear_filter";
        item_.section = "Graphics";
        item_.label = "Linear filter";
        item_.kind = RECOMP_RUNTIME_UI_SWITCH;
        item_.max = 1;
        RecompRuntimeUiDesc d{};
        d.items = &item_;
        d.item_count = 1;
        d.get_value = [](void*, const RecompRuntimeUiItem*, int* out) {
            *out = g_switch;
            return 1;
        };
        d.set_value = [](void*, const RecompRuntimeUiItem*, int v) {
            g_switch = v;
            return 1;
        };
        d.system_code = "psx";
        desc_ = d;
    }
    void TearDown() override {
        recomp_runtime_ui_destroy(ui_);
        if (ImGui::GetCurrentContext() != nullptr) ImGui::DestroyContext();
    }
    void open(float w, float h, uint32_t flags) {
        desc_.flags = flags;
        ui_ = recomp_runtime_ui_create(&desc_);
        recomp_runtime_ui_open(ui_);
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = 1.0f / 60;
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int tw = 0, th = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    }
    void frame() {
        ImGui::NewFrame();
        recomp_runtime_ui_render_imgui(ui_);
        ImGui::Render();
    }
    static ImGuiWindow* window(const char* part) {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string(w->Name).find(part) != std::string::npos &&
                w->LastFrameActive == ImGui::GetFrameCount())
                return w;
        return nullptr;
    }

    RecompRuntimeUiItem item_{};
    RecompRuntimeUiDesc desc_{};
    RecompRuntimeUi* ui_ = nullptr;
};

TEST_F(RuntimeUiImGui, CompactWindowIsCentredInItsLimitsWithTwoPanesAndAClickFlipsASwitch) {
    open(1100, 800, 0);
    frame();
    ImGuiWindow* w = window("##recomp-runtime-ui");
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, 780);
    EXPECT_FLOAT_EQ(w->Size.y, 680);
    EXPECT_FLOAT_EQ(w->Pos.x, (1100 - 780) / 2.0f);
    ASSERT_NE(window("##sections"), nullptr);
    ImGuiWindow* items = window("##items");
    ASSERT_NE(items, nullptr);
    // The one row sits under the section's name and a separator; a click there flips it.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(items->Pos.x + 60, items->DC.CursorStartPos.y + 40);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    EXPECT_EQ(g_switch, 1);
    // Closed, nothing is drawn.
    recomp_runtime_ui_close(ui_);
    frame();
    EXPECT_EQ(window("##recomp-runtime-ui"), nullptr);
}

TEST_F(RuntimeUiImGui, TouchLayoutOnAFullHdDisplayScalesRowsToAbout92) {
    open(1920, 1080, 1);
    frame();
    ImGuiWindow* w = window("##recomp-runtime-ui");
    ASSERT_NE(w, nullptr);
    // margin max(0.025 x 1080, 20) = 27 on every side, no size limit beyond the screen.
    EXPECT_FLOAT_EQ(w->Size.x, 1920 - 54);
    EXPECT_FLOAT_EQ(w->Size.y, 1080 - 54);
    EXPECT_NEAR(w->WindowPadding.x, 24 * 92.0f / 44, 0.01);
}

} // namespace
