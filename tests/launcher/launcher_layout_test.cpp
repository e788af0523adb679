// The launcher screen in a headless ImGui context: where the dashboard columns, the header
// buttons and PLAY land, found by the windows ImGui made and by simulated clicks.
#include "launcher/launcher_assets.h"
#include "launcher/launcher_footer.h"
#include "launcher/launcher_setup_wizard.h"
#include "launcher/launcher_ui.h"
#include "mods/launcher_mod_provider.h"
#include "setup/launcher_input_sources.h"
#include "setup/launcher_netplay_table.h"
#include "tests/setup/launcher_test_support.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

class LauncherScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        config_ = psx_config();
        config_.max_players = 2;
        launcher_model_init(model_.get(), nullptr, &config_, nullptr);
        model_->setup_wizard_open = 0;
        theme_ = launcher_theme_for_system("psx");
    }
    void TearDown() override {
        if (ImGui::GetCurrentContext() != nullptr) ImGui::DestroyContext();
    }

    void open_screen(float width, float height) {
        if (ImGui::GetCurrentContext() != nullptr) ImGui::DestroyContext();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60;
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        width_ = width;
        height_ = height;
    }
    void frame() {
        ImGui::NewFrame();
        draw_ui(model_.get(), theme_, static_cast<int>(width_));
        ImGui::Render();
    }
    // Press and release the left button at a point, with a settling frame on either side.
    void click(float x, float y) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }
    // A child window of this frame whose own name is `name`.
    static ImGuiWindow* child(const char* name) {
        const std::string tail = std::string("/") + name + "_";
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string(w->Name).find(tail) != std::string::npos &&
                w->LastFrameActive == ImGui::GetFrameCount())
                return w;
        return nullptr;
    }
    static bool popup_open(const char* name) {
        for (const ImGuiPopupData& p : GImGui->OpenPopupStack)
            if (p.Window != nullptr && std::strcmp(p.Window->Name, name) == 0) return true;
        return false;
    }
    // The content region's right edge and the header buttons' middle line.
    float right_edge() const { return width_ - ImGui::GetStyle().WindowPadding.x; }
    float header_mid() const { return ImGui::GetStyle().WindowPadding.y + 6 + 17; }
    // PLAY's top edge: 92 pixels under the body belong to the footer, whose row starts
    // 23.75 pixels under the separator.
    float play_top() const {
        const ImGuiStyle& s = ImGui::GetStyle();
        return height_ - s.WindowPadding.y - 92 + s.ItemSpacing.y + 23.75f;
    }

    RecompLauncherCConfig config_;
    ModelBox model_;
    LauncherTheme theme_;
    float width_ = 0, height_ = 0;
};

TEST_F(LauncherScreen, TheDashboardSplitsIntoTwoColumnsFromItsThresholdWidth) {
    for (const float width : {819.0f, 820.0f, 1100.0f}) {
        SCOPED_TRACE(width);
        open_screen(width, 760);
        frame();
        ImGuiWindow* left = child("dash_l");
        ImGuiWindow* right = child("dash_r");
        if (width < 820) {
            EXPECT_EQ(left, nullptr);
            EXPECT_EQ(right, nullptr);
            continue;
        }
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        EXPECT_FLOAT_EQ(left->Size.x, 400);
        EXPECT_FLOAT_EQ(right->Pos.x, left->Pos.x + 400 + theme_.space_md);
        EXPECT_FLOAT_EQ(right->Pos.y, left->Pos.y);
        // Two players: the right column sizes itself and holds no scrolling controller region.
        EXPECT_EQ(child("dash_ctrl"), nullptr);
    }
}

TEST_F(LauncherScreen, ManyPlayersPutTheControllerInItsOwnScrollingRegion) {
    config_.max_players = 4;
    launcher_model_init(model_.get(), nullptr, &config_, nullptr);
    model_->setup_wizard_open = 0;
    model_->settings.multitap = 1;
    ASSERT_EQ(launcher_model_visible_player_count(model_.get()), 4);
    open_screen(1100, 880);
    frame();
    ImGuiWindow* region = child("dash_ctrl");
    ASSERT_NE(region, nullptr);
    EXPECT_GE(region->Size.y, 100);
}

TEST_F(LauncherScreen, HeaderButtonsLineUpFromTheRightEdge) {
    static RecompLauncherCModProvider provider{};
    const struct {
        bool mods, assist, credits;
        float probe_from_right; // where the click lands, left of the right edge
        int view;               // the view it opens; 0 = a miss
    } cases[] = {
        {false, false, false, 110 - 2, 1},
        {false, false, false, 110 + 2, 0},
        {true, true, true, 458 - 2, 1}, // Settings starts 4*110 + 3*6 left of R
        {true, true, true, 458 + 2, 0},
        {true, true, true, 458 - 116 - 2, 4},     // Mods
        {true, true, true, 458 - 2 * 116 - 2, 5}, // Assist Tools
        {true, true, true, 2, 6},                 // Credits ends at R
        {false, false, true, 2 * 110 + 6 - 2, 1}, // two buttons
        {false, false, true, 110 + 3, 0},         // the 6-pixel gap between them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.mods << c.assist << c.credits << " at R-" << c.probe_from_right);
        model_->view = 0;
        model_->mod_provider = c.mods ? &provider : nullptr;
        model_->offer_assist_tools = c.assist;
        model_->credits_text = c.credits ? "Made by us." : nullptr;
        open_screen(1100, 760);
        click(right_edge() - c.probe_from_right, header_mid());
        EXPECT_EQ(model_->view, c.view);
    }
    // Every other view has one back button at the right edge.
    model_->view = 6;
    open_screen(1100, 760);
    click(right_edge() - 100, header_mid());
    EXPECT_EQ(model_->view, 0);
}

TEST_F(LauncherScreen, PlayIsTheFooterRectangleAtTheRightEnd) {
    // With no disc, a click on the greyed PLAY leads into the setup wizard: that tells
    // exactly where PLAY catches the mouse.
    const struct {
        float dx, dy; // from PLAY's top-left corner
        bool inside;
    } probes[] = {
        {1, 1, true},     {kPlayWidth - 1, kPlayHeight - 1, true},
        {-1, 20, false},  {kPlayWidth + 1, 20, false}, // beyond the content region
        {100, -1, false}, {100, kPlayHeight + 1, false},
    };
    for (const float width : {820.0f, 1100.0f}) {
        for (const auto& p : probes) {
            SCOPED_TRACE(testing::Message() << width << ": " << p.dx << "," << p.dy);
            model_->setup_hooks_present = 1;
            model_->setup_wizard_open = 0;
            open_screen(width, 760);
            click(right_edge() - kPlayWidth + p.dx, play_top() + p.dy);
            EXPECT_EQ(model_->setup_wizard_open != 0, p.inside);
            EXPECT_EQ(model_->exit_request, kLauncherRunning);
        }
    }
    // Without setup hooks the same click does nothing.
    model_->setup_hooks_present = 0;
    model_->setup_wizard_open = 0;
    open_screen(1100, 760);
    click(right_edge() - 100, play_top() + 20);
    EXPECT_EQ(model_->setup_wizard_open, 0);
}

TEST_F(LauncherScreen, PlayWithARetailBiosOutsideTheBuildAsksInsteadOfLaunching) {
    model_->offer_bios_choice = 1;
    model_->media_selected = 1;
    std::strcpy(model_->media_path, "/discs/game.cue");
    std::strcpy(model_->media_size_label, "650 MB");
    model_->disc_verdict = 1;
    std::strcpy(model_->settings.bios_path, "/bios/SCPH7502.BIN");
    model_->bios_ok = 1;
    model_->bios_needs_generate = 1;
    ASSERT_TRUE(launcher_play_enabled(model_.get()));
    open_screen(1100, 760);
    click(right_edge() - 100, play_top() + 20);
    EXPECT_EQ(model_->bios_play_prompt_open, 1);
    EXPECT_EQ(model_->exit_request, kLauncherRunning);
    // The prompt is on screen the next frame, with its title.
    frame();
    EXPECT_TRUE(popup_open("BIOS not ready to Play"));
}

TEST_F(LauncherScreen, TheWizardGivesWayToTheProgressDialogWhileAJobRuns) {
    model_->setup_hooks_present = 1;
    model_->setup_wizard_open = 1;
    open_screen(1100, 880);
    frame();
    EXPECT_TRUE(popup_open("First-run setup"));
    EXPECT_FALSE(popup_open("Setup progress"));

    model_->job_running = 1;
    model_->job_progress = -1; // unknown: the bar follows the animation phase
    model_->job_anim = 0.25f;
    frame();
    EXPECT_FALSE(popup_open("First-run setup"));
    EXPECT_TRUE(popup_open("Setup progress"));

    model_->job_running = 0;
    frame();
    frame();
    EXPECT_TRUE(popup_open("First-run setup"));
    EXPECT_FALSE(popup_open("Setup progress"));

    // Without setup hooks there is no wizard, whatever the flag says.
    model_->setup_hooks_present = 0;
    open_screen(1100, 880);
    frame();
    EXPECT_FALSE(popup_open("First-run setup"));
}

std::vector<std::string> g_opened;

TEST_F(LauncherScreen, ALinkClickAsksForItsWebAddressAndNothingElse) {
    g_opened.clear();
    g_setup_open_url = [](const char* url) { g_opened.push_back(url); };
    const char* targets[] = {"https://example.org/tools", "file:///etc/passwd"};
    for (const char* target : targets) {
        open_screen(400, 200);
        ImGuiIO& io = ImGui::GetIO();
        for (const bool down : {false, true, false}) {
            io.MousePos = ImVec2(20, 20);
            io.MouseDown[0] = down;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 200));
            ImGui::Begin("links", nullptr, ImGuiWindowFlags_NoTitleBar);
            ImGui::SetCursorScreenPos(ImVec2(10, 12));
            setup_url_link("the tools", target);
            ImGui::End();
            ImGui::Render();
        }
    }
    g_setup_open_url = nullptr;
    EXPECT_EQ(g_opened, std::vector<std::string>{"https://example.org/tools"});
}

// The settings view: display on the left, audio on the right, and for this console the input,
// system and hotkeys panels stacked under audio in the right column.
TEST_F(LauncherScreen, SettingsPutDisplayAndAudioSideBySideAndStackTheRestOnTheRight) {
    config_.max_players = 4; // the multitap, and so the input panel, is offered
    config_.offer_bios_choice = 1;
    launcher_model_init(model_.get(), nullptr, &config_, nullptr);
    model_->setup_wizard_open = 0;
    model_->view = 1;
    open_screen(1100, 880);
    for (int i = 0; i < 3; ++i) // the growing columns settle on their content's height
        frame();
    ImGuiWindow* left = child("set_l");
    ImGuiWindow* right = child("set_r");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    const float gap = theme_.space_md;
    const float cw = (1100 - 2 * ImGui::GetStyle().WindowPadding.x - gap) / 2;
    EXPECT_NEAR(left->Size.x, cw, 1);
    EXPECT_NEAR(right->Size.x, cw, 1);
    EXPECT_NEAR(right->Pos.x, left->Pos.x + cw + gap, 1);
    EXPECT_FLOAT_EQ(right->Pos.y, left->Pos.y);
    float below = right->Pos.y + right->Size.y;
    for (const char* name : {"set_r_input", "set_r_system", "set_r_hotkeys"}) {
        SCOPED_TRACE(name);
        ImGuiWindow* w = child(name);
        ASSERT_NE(w, nullptr);
        EXPECT_NEAR(w->Pos.x, right->Pos.x, 1);
        EXPECT_NEAR(w->Pos.y, below + gap, 1);
        below = w->Pos.y + w->Size.y;
    }
}

TEST_F(LauncherScreen, SettingsColumnsWithOnlyTheFixedOptionsAreTwoHundredFortyHigh) {
    config_ = psx_config();
    for (int* offer :
         {&config_.offer_window_size, &config_.offer_renderer, &config_.offer_supersampling,
          &config_.offer_aa, &config_.offer_texture_filter, &config_.offer_screen_kind,
          &config_.offer_spu_hq, &config_.offer_fmv_filter, &config_.offer_rewind,
          &config_.offer_vsync, &config_.offer_perspective})
        *offer = 0;
    launcher_model_init(model_.get(), nullptr, &config_, nullptr);
    model_->setup_wizard_open = 0;
    model_->view = 1;
    open_screen(1100, 880);
    frame();
    frame();
    ASSERT_NE(child("set_l"), nullptr);
    ASSERT_NE(child("set_r"), nullptr);
    EXPECT_FLOAT_EQ(child("set_l")->Size.y, 240);
    EXPECT_FLOAT_EQ(child("set_r")->Size.y, 240);
    // With the high-quality SPU offered the audio column grows to its panel instead.
    model_->offer_spu_hq = 1;
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_NE(child("set_r")->Size.y, 240);
    EXPECT_FLOAT_EQ(child("set_l")->Size.y, 240);
}

TEST_F(LauncherScreen, TheShortcutTableStartsAKeyOrAPadCaptureForItsRow) {
    static const char* const kNames[] = {"Rewind", "Save states"};
    model_->assist_bind_names = kNames;
    model_->assist_bind_count = 2;
    model_->ff_speed_min = 1;
    model_->ff_speed_max = 4;
    model_->view = 5;
    open_screen(1100, 880);
    const ImGuiStyle& st = ImGui::GetStyle();
    // The table's Keyboard column starts after the 150-pixel Action column and its padding.
    const float table_x = st.WindowPadding.x + st.WindowPadding.x;
    const float key_x = table_x + 150 + 2 * st.CellPadding.x + 60;
    const float pad_x = key_x + 180 + 2 * st.CellPadding.x;
    bool found = false;
    for (float y = 150; y < 700 && !found; y += 4) {
        click(key_x, y);
        found = model_->capture_active != 0;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(model_->capture_assist, 1);
    EXPECT_EQ(model_->capture_pad, 0);
    EXPECT_EQ(model_->capture_index, 0); // the first row is met first
    const float row_y = ImGui::GetIO().MousePos.y;
    launcher_model_cancel_capture(model_.get());
    click(pad_x, row_y);
    EXPECT_EQ(model_->capture_active, 1);
    EXPECT_EQ(model_->capture_pad, 1);
    EXPECT_EQ(model_->capture_index, 0);
    launcher_model_cancel_capture(model_.get());
    click(pad_x, row_y + ImGui::GetFrameHeight() + st.CellPadding.y * 2);
    EXPECT_EQ(model_->capture_index, 1);
}

TEST_F(LauncherScreen, StartOrBackspaceMovesFocusToTheFootersNextButton) {
    open_screen(1100, 760);
    frame();
    ImGuiWindow* screen = ImGui::FindWindowByName("##launcher");
    ASSERT_NE(screen, nullptr);
    const ImGuiID play = screen->GetID("##play");
    const auto press = [](Uint32 type, int code) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_CONTROLLERBUTTONDOWN)
            e.cbutton.button = static_cast<Uint8>(code);
        else
            e.key.keysym.sym = code;
        launcher_footer_note_event(e);
    };
    const struct {
        Uint32 type;
        int code;
    } moves[] = {{SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_START},
                 {SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_B},
                 {SDL_KEYDOWN, SDLK_BACKSPACE}};
    const ImGuiID elsewhere = screen->GetID("Settings");
    frame();
    for (const auto& mv : moves) {
        ImGui::SetFocusID(elsewhere, screen);
        frame();
        ASSERT_NE(GImGui->NavId, play);
        press(mv.type, mv.code);
        frame();
        EXPECT_EQ(GImGui->NavId, play) << mv.code;
    }
    // The face-down button is no such move.
    ImGui::SetFocusID(elsewhere, screen);
    frame();
    press(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A);
    frame();
    EXPECT_NE(GImGui->NavId, play);
    // With netplay shown the next button is NETPLAY, left of PLAY.
    static RecompLauncherCNetplayCallbacks table{};
    model_->netplay_enabled = 1;
    model_->netplay = &table;
    frame();
    press(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_START);
    frame();
    EXPECT_EQ(GImGui->NavId, screen->GetID("NETPLAY"));
}

TEST_F(LauncherScreen, TheNetplayFooterAndHeaderOpenTheirDialogs) {
    static RecompLauncherCNetplayCallbacks table{};
    model_->netplay_enabled = 1;
    model_->netplay = &table;
    model_->view = 3;
    std::strcpy(model_->settings.player_name, "Ann");
    open_screen(1100, 760);
    // The player-name button sits left of "< Back".
    click(right_edge() - 110 - 6 - 85, header_mid());
    EXPECT_EQ(model_->np_name_dialog_open, 1);
    EXPECT_STREQ(model_->np_player_name, "Ann");
    // Each dialog is modal: it is put away before the next click. Hosting needs a disc that
    // netplay accepts.
    model_->np_name_dialog_open = 0;
    frame();
    // "Join Direct" ends at the footer's right edge; "Host Lobby" starts at its left.
    click(right_edge() - 100, play_top() + 20);
    EXPECT_EQ(model_->np_direct_dialog_open, 1);
    EXPECT_EQ(model_->exit_request, kLauncherRunning); // no PLAY in this view
    model_->np_direct_dialog_open = 0;
    frame();
    model_->media_selected = 1;
    model_->disc_verdict = 1;
    model_->disc_fingerprint_ok = 1;
    std::strcpy(model_->disc_fingerprint, "toc");
    click(ImGui::GetStyle().WindowPadding.x + 100, play_top() + 20);
    EXPECT_EQ(model_->np_host_dialog_open, 1);
    EXPECT_STREQ(model_->np_lobby_name, "Ann's Lobby");
    // A narrow window folds the four actions into one menu.
    model_->np_host_dialog_open = 0;
    model_->np_direct_dialog_open = 0;
    open_screen(700, 760);
    click(right_edge() - 100, play_top() + 20);
    EXPECT_EQ(model_->np_direct_dialog_open, 0);
}

// The brand mark (psx: 32 high, as wide as its aspect gives) left of the title, and the
// wordmark fitted into 240 x 20 under it. Textures are stand-in names; only the geometry of
// what is queued for drawing is read.
TEST_F(LauncherScreen, TheBrandMarkAndWordmarkAreFittedIntoTheirBoxes) {
    const LauncherTexture brand = g_brand, wordmark = g_wordmark;
    g_brand = LauncherTexture{901, 128, 64};    // 2:1 -> 64 x 32
    g_wordmark = LauncherTexture{902, 480, 20}; // -> 240 x 10
    open_screen(1100, 760);
    frame();
    frame();
    const auto image_box = [](unsigned id) {
        ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int l = 0; l < dd->CmdListsCount; ++l) {
            const ImDrawList* list = dd->CmdLists[l];
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.TextureId != reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(id)))
                    continue;
                for (unsigned k = 0; k < cmd.ElemCount; ++k) {
                    const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + k]];
                    lo = ImVec2(std::min(lo.x, v.pos.x), std::min(lo.y, v.pos.y));
                    hi = ImVec2(std::max(hi.x, v.pos.x), std::max(hi.y, v.pos.y));
                }
            }
        }
        return std::make_pair(lo, hi);
    };
    const auto [b0, b1] = image_box(901);
    const auto [w0, w1] = image_box(902);
    g_brand = brand;
    g_wordmark = wordmark;
    EXPECT_FLOAT_EQ(b1.x - b0.x, 64);
    EXPECT_FLOAT_EQ(b1.y - b0.y, 32);
    EXPECT_FLOAT_EQ(b0.x, ImGui::GetStyle().WindowPadding.x);
    EXPECT_FLOAT_EQ(w1.x - w0.x, 240);
    EXPECT_FLOAT_EQ(w1.y - w0.y, 10);
    EXPECT_FLOAT_EQ(w0.x, b1.x + 12); // the title group starts 12 pixels after the mark
}

// Every cell of the PSX binding grid starts a capture of its own button: the middle column's
// first row is Cross, the last column's is L1.
TEST_F(LauncherScreen, EachColumnOfThePadGridCapturesItsOwnButton) {
    model_->view = 2;
    model_->selected_player = 0;
    launcher_model_set_source(model_.get(), 0, kLmSourceGamepad, 5, "Pad", "03000000aaaa0000");
    open_screen(1100, 880);
    frame();
    float widest = 0;
    for (const char* name : kPsxPadButtons)
        widest = std::max(widest, ImGui::CalcTextSize(name).x);
    const float label = std::max(90.0f, widest + 20);
    const ImGuiStyle& st = ImGui::GetStyle();
    const float first = 2 * st.WindowPadding.x + st.CellPadding.x + label + 70;
    const float step = 140 + label + 16 + 2 * st.CellPadding.x;
    const struct { int column, button; } cells[] = {{0, 0}, {1, 6}, {2, 8}};
    for (const auto& c : cells) {
        SCOPED_TRACE(c.column);
        bool found = false;
        for (float y = 150; y < 700 && !found; y += 4) {
            click(first + c.column * step, y);
            found = model_->capture_active != 0;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(model_->capture_pad, 1);
        EXPECT_EQ(model_->capture_index, c.button);
        launcher_model_cancel_capture(model_.get());
    }
}

} // namespace
