// The launcher's pure pieces: asset paths, the panel registry, pad binding texts, text
// copies and elision in a headless ImGui context, and the compare helper.
#include "launcher/launcher_assets.h"
#include "launcher/launcher_font_data.h"
#include "launcher/launcher_panels.h"
#include "launcher/launcher_widgets.h"
#include "tests/setup/launcher_test_support.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

namespace {

// A relative path is joined to the base with a single slash whether or not the base ends in a
// separator, and backslashes come out as forward slashes even in paths that are already absolute.
// A null base leaves the path as it is, and a null or empty path gives an empty string instead of
// the bare base folder.
TEST(LauncherAsset, RelativePathsGoBesideTheExecutableOthersComeBackAsTheyAre) {
    const struct {
        const char* path;
        const char* base;
        const char* expected;
    } cases[] = {
        {"assets/img/pad.tga", "C:\\Games\\Run\\", "C:/Games/Run/assets/img/pad.tga"},
        {"assets\\img\\pad.tga", "/opt/run", "/opt/run/assets/img/pad.tga"},
        {"D:\\x\\y.tga", "/opt/run/", "D:/x/y.tga"},
        {"/abs/y.tga", "/opt/run/", "/abs/y.tga"},
        {"\\abs\\y.tga", "/opt/run/", "/abs/y.tga"},
        {"", "/opt/run/", ""},
        {nullptr, "/opt/run/", ""},
        {"pad.tga", nullptr, "pad.tga"},
        {"C:", "/opt/run/", "/opt/run/C:"}, // too short to be a drive path
    };
    for (const auto& c : cases)
        EXPECT_EQ(asset_from_base(c.path, c.base), c.expected) << (c.path ? c.path : "(null)");
    EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
}

TEST(LauncherPanels, FindIsExactAndTheOfferTestsReadTheModel) {
    EXPECT_EQ(launcher_panel_find("Game"), nullptr);
    EXPECT_EQ(launcher_panel_find(""), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    // The lookup returns a pointer into the registry array itself, so the expected value is the
    // address of entry 11, the last of the twelve.
    EXPECT_EQ(launcher_panel_find("controller_config"), launcher_panels_all() + 11);
    // The array takes its length from the registry's count: a name too many here fails to compile,
    // and a panel added to the registry leaves a null entry that the comparison below rejects.
    const char* const order[kLauncherPanelCount] = {
        "game",  "controller", "identity", "save",  "tpak",    "video",
        "audio", "input",      "system",   "solar", "hotkeys", "controller_config"};
    for (int i = 0; i < kLauncherPanelCount; ++i)
        EXPECT_STREQ(launcher_panels_all()[i].id, order[i]);

    ModelBox m;
    RecompLauncherCConfig config = psx_config();
    config.max_players = 2;
    config.offer_bios_choice = 0;
    config.offer_deadzone = 0;
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    // A mistyped id would make the lookup return null, which counts as not offered, so an
    // EXPECT_FALSE with a wrong id still passes. Check the spelling against the list above when
    // adding one.
    const auto offered = [&](const char* id) {
        return launcher_panel_available(launcher_panel_find(id), m.get());
    };
    EXPECT_FALSE(launcher_panel_available(nullptr, m.get()));
    EXPECT_TRUE(offered("hotkeys"));
    EXPECT_TRUE(offered("save")); // memory cards: always
    EXPECT_FALSE(offered("system"));
    EXPECT_FALSE(offered("input")); // two players: no multitap, and no deadzone choice
    EXPECT_FALSE(offered("tpak"));
    EXPECT_FALSE(offered("identity"));
    config.offer_deadzone = 1;
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    EXPECT_TRUE(offered("input")); // the shared deadzone row

    config.max_players = 4;
    config.offer_bios_choice = 1;
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    EXPECT_TRUE(offered("system"));
    EXPECT_TRUE(offered("input"));

    // A console without saves has no save panel.
    LauncherSystemProfile no_saves = *m->profile;
    no_saves.save_kind = 0;
    // The model is pointed at an altered local copy, which leaves the profile that init chose
    // untouched. The copy lives on this test's stack, so the model's profile must not be used
    // after the test body ends.
    m->profile = &no_saves;
    EXPECT_FALSE(offered("save"));
}

// Codes fall into ranges. From 1 they are a button index plus one; from 100 they are axis times
// two, plus one for the positive direction, so 109 is axis 4 positive, lefttrigger+. Above 1000
// the rest is a bit mask of button indices: 0b101 sets bits 0 and 2, giving "a + x". A mask of
// zero reads as unbound.
TEST(LauncherWidgets, PadLabelsNameButtonsAxesAndChords) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "(unbound)"},
        {-3, "(unbound)"},
        {1, "a"},
        {5, "select"},
        {8, "l3"},
        {9, "r3"},
        {10, "l1"},
        {11, "r1"},
        {101, "leftx+"},
        {100, "leftx-"},
        {109, "lefttrigger+"},
        {110, "righttrigger-"},
        {1000, "(unbound)"},
        {1000 + 0b101, "a + x"},
        {1000 + (1 << 4) + (1 << 6), "select + start"},
        {99, "button"}, // past SDL's buttons
    };
    for (const auto& c : cases) {
        char buf[64];
        settings_pad_label(c.code, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.code;
    }
    // A long chord is cut to 47 characters, and never past a smaller buffer.
    char big[128];
    // The buffer starts without a terminator, so the length measured below is right only if the
    // function wrote its own.
    std::memset(big, 'x', sizeof big);
    // 0x7FFF sets fifteen button bits, whose joined names are far longer than the limit.
    settings_pad_label(1000 + 0x7FFF, big, sizeof big);
    EXPECT_EQ(std::strlen(big), 47u);
    char small[4];
    // Four bytes leave room for three characters and the terminator, so "a + x" ends after the
    // plus sign.
    settings_pad_label(1000 + 0b101, small, sizeof small);
    EXPECT_STREQ(small, "a +");
    settings_pad_label(1, nullptr, 10); // no buffer: nothing written, no crash
}

// The pairs "[" and "{", and the two UTF-8 letters, differ just by the bit 0x20 that separates
// upper and lower case in ASCII. A compare that ignored that bit for every byte would wrongly
// match them. Null equals nothing, not even another null.
TEST(LauncherWidgets, CompareIgnoresCaseOfAsciiLettersOnly) {
    const struct {
        const char* a;
        const char* b;
        int equal;
    } cases[] = {
        {".BIN", ".bin", 1}, {"\xC3\xA4", "\xC3\x84", 0}, {"abc", "abcd", 0},    {"", "", 1},
        {"x", nullptr, 0},   {nullptr, "x", 0},           {nullptr, nullptr, 0}, {"[", "{", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lps_streq_ci(c.a, c.b), c.equal)
            << (c.a ? c.a : "(null)") << " / " << (c.b ? c.b : "(null)");
}

// The size counts the terminator. With size 5, four bytes are left for text: the first three-byte
// ellipsis fits, the second does not, and the spare byte stays unused.
TEST(LauncherWidgets, BoundedCopiesNeverSplitACharacter) {
    const struct {
        const char* src;
        size_t size;
        const char* expected;
    } cases[] = {
        {"abc", 8, "abc"},
        {"abcdef", 4, "abc"},
        {"a\xC3\xA9z", 3, "a"}, // é would need bytes 2 and 3
        {"a\xC3\xA9z", 4, "a\xC3\xA9"},
        {"\xE2\x80\xA6\xE2\x80\xA6", 5, "\xE2\x80\xA6"},
        {nullptr, 4, ""},
        {"abc", 1, ""},
    };
    for (const auto& c : cases) {
        char buf[16];
        // The filler makes a write beyond the given size visible at buf[c.size]. A new case needs
        // a size below 16 to keep that index inside the array.
        std::memset(buf, '#', sizeof buf);
        copy_utf8_bounded(buf, c.size, c.src);
        EXPECT_STREQ(buf, c.expected) << c.size;
        EXPECT_EQ(buf[c.size], '#') << "wrote past the buffer";
    }
}

// A frame of a context with ImGui's own font and no window system behind it.
class HeadlessImGui : public ::testing::Test {
  protected:
    // The order matters: the font atlas has to be built before NewFrame, which is why the pixels
    // are fetched although nothing uses them. The frame stays open for the test body, since
    // windows and text measuring need one. A null IniFilename keeps ImGui from writing its
    // settings file.
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::NewFrame();
    }
    void TearDown() override {
        ImGui::EndFrame();
        ImGui::DestroyContext();
    }
    static float width(const char* text) { return ImGui::CalcTextSize(text).x; }
};

TEST_F(HeadlessImGui, ElideLeftKeepsTheLongestTailThatFits) {
    const char* path = "/home/player/games/a very long folder name/disc image.cue";
    char buf[256];
    EXPECT_STREQ(elide_left(path, 10000, buf, sizeof buf), path);

    // The limit is the exact width of a tail without the ellipsis, so the ellipsis has to push
    // some of those characters out.
    const float max_w = width("/a very long folder name/disc image.cue");
    elide_left(path, max_w, buf, sizeof buf);
    const std::string out = buf;
    const std::string ellipsis = "\xE2\x80\xA6";
    ASSERT_EQ(out.compare(0, 3, ellipsis), 0) << out;
    const std::string tail = out.substr(3);
    EXPECT_TRUE(std::string(path).size() > tail.size() &&
                std::string(path).compare(std::strlen(path) - tail.size(), tail.size(), tail) == 0)
        << out;
    EXPECT_LE(width(buf), max_w);
    // One more character of the path would not fit.
    const std::string longer =
        ellipsis + std::string(path).substr(std::strlen(path) - tail.size() - 1);
    EXPECT_GT(width(longer.c_str()), max_w);

    // The ellipsis is the shortest result for a text that does not fit, even where it is itself
    // wider than the limit.
    EXPECT_STREQ(elide_left(path, 1, buf, sizeof buf), "\xE2\x80\xA6");
    EXPECT_STREQ(elide_left("x", 0, buf, sizeof buf), "\xE2\x80\xA6");
    EXPECT_STREQ(elide_left(nullptr, 100, buf, sizeof buf), "");
}

TEST_F(HeadlessImGui, ElideLeftDropsWholeCharactersAndRespectsTheBuffer) {
    // Two-byte characters throughout: any tail must start on a character.
    std::string name;
    for (int i = 0; i < 40; ++i)
        name += "\xC3\xA9";
    char buf[256];
    elide_left(name.c_str(), width(name.c_str()) / 2, buf, sizeof buf);
    const std::string out = buf;
    // Three bytes of ellipsis plus one two-byte character; this also makes reading out[3] below
    // valid.
    ASSERT_GE(out.size(), 5u);
    EXPECT_EQ((out.size() - 3) % 2, 0u) << "a character was split";
    EXPECT_EQ(static_cast<unsigned char>(out[3]), 0xC3);

    // A buffer smaller than what would fit on screen: the tail shrinks to the buffer.
    char small[9];
    elide_left(name.c_str(), 10000, small, sizeof small); // fits on screen, not in the buffer
    // Eight bytes are exactly four whole characters with no ellipsis. An ellipsis followed by
    // whole characters could not come to eight, since 3 plus an even number is odd.
    EXPECT_EQ(std::strlen(small), 8u);
    // One pixel under the full width forces elision; of the eight usable bytes the ellipsis takes
    // three, which leaves five for "e.bin".
    elide_left("/some/long/path/name.bin", width("/some/long/path/name.bin") - 1, small,
               sizeof small);
    EXPECT_STREQ(small, "\xE2\x80\xA6"
                        "e.bin");
}

TEST_F(HeadlessImGui, StepperWritesNoDeltaWhenNothingIsPressed) {
    ImGui::Begin("w");
    // A non-zero start value shows that the stepper leaves delta alone instead of clearing it, so
    // callers must set it before the call.
    int delta = 7;
    stepper("volume", 50, &delta);
    ImGui::End();
    EXPECT_EQ(delta, 7);
}

TEST_F(HeadlessImGui, StateMarkReservesOneLineSquare) {
    ImGui::Begin("w");
    const ImVec2 start = ImGui::GetCursorScreenPos();
    LauncherTheme th = launcher_theme_for_system("psx");
    state_mark(true, th);
    // SameLine with zero spacing puts the cursor directly at the mark's right edge, so its
    // distance from start is the width the mark reserved.
    ImGui::SameLine(0, 0);
    const float h = ImGui::GetTextLineHeight();
    EXPECT_FLOAT_EQ(ImGui::GetCursorScreenPos().x, start.x + h);
    ImGui::End();
}

// The disc checklist in the launcher's built-in font at its theme's size (what a player without
// a fonts folder sees): each name fits its column instead of running into the value beside it.
TEST(LauncherWidgets, TheDiscChecklistNamesFitTheirColumnInTheLaunchersFont) {
    const LauncherTheme theme = launcher_theme_for_system("psx");
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 800);
    ImFontConfig cfg;
    // The font bytes belong to the program, not to the atlas; with the default setting ImGui would
    // try to free them when the context is destroyed.
    cfg.FontDataOwnedByAtlas = false;
    io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(launcher_fallback_font_data()),
                                   static_cast<int>(launcher_fallback_font_size()), theme.font_size,
                                   &cfg);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ModelBox model;
    model->media_selected = 1;
    model->disc_verdict = 1;
    model->disc_iso_found = 1;
    // The second frame lays the table out in a window that already has its size.
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 600));
        ImGui::Begin("disc");
        draw_verdict_block(model.get(), theme, 360);
        ImGui::End();
        ImGui::EndFrame();
    }
    // Tables stay in the context's pool after the frame ends, which lets the layout be read here.
    // Entry 0 is certain to be the checklist just as long as the block draws a single table.
    ASSERT_EQ(GImGui->Tables.GetBufSize(), 1) << "the checklist is the frame's one table";
    const ImGuiTable* table = GImGui->Tables.GetByIndex(0);
    for (const char* key : {"Serial", "Region", "ISO header"}) {
        SCOPED_TRACE(key);
        // WidthGiven is the width after layout, which may be smaller than the column asked for
        // when space is tight.
        EXPECT_GE(table->Columns[0].WidthGiven, ImGui::CalcTextSize(key).x);
    }
    ImGui::DestroyContext();
}

} // namespace
