// The launcher entry on a real window: on a private virtual display (Xvfb, Mesa's GL), a
// script of view, wait, shot and quit ends the run as "closed" with a PNG of the drawable, mostly
// the theme's background colour; without a display the entry reports 2 and writes nothing. Also the
// script's parsing and stepping, the palette choice and the colour key, which need no window.
#include "tests/setup/launcher_test_support.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_script.h"
#include "setup/launcher_theme.h"

#include "platform/spawn.h"
#include "tests/support/child_redirect.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cmath>
#include <filesystem>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The window opens system libraries (D-Bus through SDL, Mesa's drivers) that keep allocations
// for the life of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:swrast_dri.so\nleak:libLLVM\nleak:libGLX_mesa.so\n"
           "leak:libX11.so\n";
}

namespace {

RecompLauncherCSettings host_settings() {
    RecompLauncherCSettings s;
    std::memset(&s, 0x5A, sizeof s); // a pattern the launcher must not touch on 1 and 2
    s.bios_path[0] = '\0';
    return s;
}

class LauncherWindow : public TempDirTest {};

TEST_F(LauncherWindow, ScriptedRunUnderXvfbEndsClosedWithABackgroundColouredShot) {
    ScopedEnv display("DISPLAY", nullptr); // restored after the server has gone
    VirtualDisplay server;
    std::string why;
    // A display with room for the whole window: on a smaller one the window fits the display.
    ASSERT_TRUE(server.start(&why, "1280x1024x24")) << why;
    const std::string shot = (dir() / "a.png").string();
    const std::string script = "view:settings;wait:2;shot:" + shot + ";quit";
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnv driver("SDL_VIDEODRIVER", "x11");
    ScopedEnv gl("LIBGL_ALWAYS_SOFTWARE", "1");
    ScopedEnv zor("ZOR_SCRIPT", script.c_str());

    // The run is a child's: the window's system libraries (D-Bus below SDL's input) keep
    // allocations that no leak report can attribute, and the child leaves without that report.
    const pid_t pid = fork();
    if (pid == 0) {
        RecompLauncherCConfig config = psx_config();
        RecompLauncherCSettings settings = host_settings();
        const RecompLauncherCSettings before = settings;
        char out[64];
        std::strcpy(out, "unchanged");
        const int r = recomp_launcher_run_window(nullptr, &settings, &config, nullptr, "game.cue",
                                                 out, sizeof out);
        const bool kept = std::memcmp(&settings, &before, sizeof settings) == 0 &&
                          std::strcmp(out, "unchanged") == 0;
        _exit(r * 10 + (kept ? 0 : 1));
    }
    const int status = wait_status_or_fail(pid, "the launcher window's child");
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kLauncherClosed * 10); // with the host's records untouched
    // The binding stores were loaded at the window's opening; without paths from the host their
    // files are made in the working folder.
    EXPECT_NE(read_file_bytes(dir() / "keybinds.ini").find("[player5]"), std::string::npos);
    // This console's Controls page has no keyboard grid: the file's header says where keys change.
    EXPECT_NE(read_file_bytes(dir() / "keybinds.ini")
                  .find("# restart (the launcher's Controls page binds gamepads only).\n"),
              std::string::npos);
    EXPECT_NE(read_file_bytes(dir() / "input.ini").find("[mapping]"), std::string::npos);

    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(shot.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr) << "no PNG written";
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(w, 1100); // Xvfb has no pixel density: drawable = window size
    EXPECT_EQ(h, 880);
    // The screen's texts and buttons sit on the background gradient, which fills most of the
    // window under the accent band at the top, and the strip under the footer.
    const double share = psx_launcher_background_share(pixels, w, h);
    const size_t corner = (size_t(h) - 10) * size_t(w) + size_t(w) / 2;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(pixels[corner * 3 + c], psx_launcher_background(h - 10, h, c), 1);
    stbi_image_free(pixels);
    EXPECT_GT(share, 0.8);
}

TEST_F(LauncherWindow, WithoutADisplayTheEntryReportsNoWindowAndWritesNothing) {
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnv driver("SDL_VIDEODRIVER", "x11");
    RecompLauncherCConfig config = psx_config();
    RecompLauncherCSettings settings = host_settings();
    const RecompLauncherCSettings before = settings;
    char out[16];
    std::strcpy(out, "kept");
    EXPECT_EQ(
        recomp_launcher_run_window("T", &settings, &config, nullptr, "game.cue", out, sizeof out),
        kLauncherNoWindow);
    EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
    EXPECT_STREQ(out, "kept");
    char exe[8] = "x";
    EXPECT_EQ(recomp_launcher_relaunch_exe(exe, sizeof exe), 0);
    EXPECT_STREQ(exe, "x");
}

TEST(LauncherScript, CommandsRunOnePerFrame) {
    ModelBox m;
    RecompLauncherCConfig config = psx_config();
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    {
        ScopedEnv zor("ZOR_SCRIPT", ";;  ;view:settings");
        launcher_debug_init();
    }
    EXPECT_EQ(launcher_debug_active(), 1);
    launcher_debug_step(nullptr, m.get());
    EXPECT_EQ(m->view, 1);
    EXPECT_EQ(m->exit_request, kLauncherRunning);
    launcher_debug_step(nullptr, m.get());
    EXPECT_EQ(m->exit_request, kLauncherClosed);

    // One row per script: the frame on which the run ends and what the model shows then.
    struct Row {
        const char* script;
        int frames; // steps until exit_request is set
        int view;
        int player;
    };
    const Row rows[] = {
        {"view:settings;wait:2;quit", 5, 1, 0},
        {"player:12;view:Settings;size:0x600", 4, 0, 7},
        {"player:x;view:credits;bogus", 4, 6, 0},
        {"  player:3 ; view:controller", 3, 2, 3},
    };
    for (const Row& row : rows) {
        launcher_model_init(m.get(), nullptr, &config, nullptr);
        {
            ScopedEnv zor("ZOR_SCRIPT", row.script);
            launcher_debug_init();
        }
        int frames = 0;
        while (m->exit_request == kLauncherRunning && frames < 100) {
            launcher_debug_step(nullptr, m.get());
            ++frames;
        }
        EXPECT_EQ(frames, row.frames) << row.script;
        EXPECT_EQ(m->view, row.view) << row.script;
        EXPECT_EQ(m->selected_player, row.player) << row.script;
    }

    // More than 64 commands: the rest are dropped.
    std::string many;
    for (int i = 0; i < 70; ++i)
        many += "player:1;";
    {
        ScopedEnv zor("ZOR_SCRIPT", many.c_str());
        launcher_debug_init();
    }
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    int frames = 0;
    while (m->exit_request == kLauncherRunning && frames < 100) {
        launcher_debug_step(nullptr, m.get());
        ++frames;
    }
    EXPECT_EQ(frames, 65);
    {
        ScopedEnv zor("ZOR_SCRIPT", nullptr);
        launcher_debug_init();
    }
    EXPECT_EQ(launcher_debug_active(), 0);
    EXPECT_EQ(launcher_capture_png("x.png", 0, 10), 0);
}

TEST(LauncherTheme, PaletteFromTheSystemCode) {
    const struct {
        const char* code;
        const char* palette;
    } rows[] = {{"snes", "default"}, {"SNES", "default"}, {"", "default"},   {nullptr, "default"},
                {"PSX", "psx"},      {"ps1", "psx"},      {"ps", "psx"},     {"GBA", "gba"},
                {"gbc", "gbc"},      {"gb", "gb"},        {"gbx", "gb"},     {"genesis", "genesis"},
                {"gen", "genesis"},  {"n64", "n64"},      {"N6", "default"}, {"nds", "nds"},
                {"nes", "nes"},      {"nx", "default"}};
    for (const auto& row : rows)
        EXPECT_STREQ(launcher_theme_palette_name(row.code), row.palette)
            << (row.code ? row.code : "(null)");
    const LauncherTheme psx = launcher_theme_for_system("psx");
    EXPECT_FLOAT_EQ(psx.bg.r, 0.039f);
    EXPECT_FLOAT_EQ(psx.accent.b, 1.0f);
    EXPECT_EQ(psx.scanlines, 0);
    EXPECT_EQ(launcher_theme_for_system("nes").scanlines, 1);
    EXPECT_FLOAT_EQ(psx.focus_thickness, 2.5f);
}

TEST(LauncherTexture, ColourKeyWithinTolerance) {
    // Top-left pixel is the key; 24 away stays within, 25 away in one channel does not.
    std::vector<unsigned char> px = {100, 100, 100, 255, 124, 76,  100, 255,
                                     125, 100, 100, 255, 100, 100, 100, 200};
    launcher_texture_apply_colorkey(px.data(), 2, 2, 24);
    EXPECT_EQ(px[3], 0);
    EXPECT_EQ(px[7], 0);
    EXPECT_EQ(px[11], 255);
    EXPECT_EQ(px[15], 0);
    std::vector<unsigned char> exact = {9, 9, 9, 255, 10, 9, 9, 255};
    launcher_texture_apply_colorkey(exact.data(), 2, 1, 0);
    EXPECT_EQ(exact[3], 0);
    EXPECT_EQ(exact[7], 255);
    LauncherTexture none = launcher_texture_load("missing.png");
    EXPECT_EQ(none.id, 0u);
    EXPECT_EQ(none.width, 0);
    launcher_texture_free(&none);
}

} // namespace
