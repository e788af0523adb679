// The launcher's settings rows in the real corvane program on a private virtual display: the
// rows a player clicks in the Settings view and on the dashboard change what is drawn, what
// PLAY saves in settings.toml and what the game starts with.
#include "tests/launcher/launcher_program_fixture.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace launcher_program;

// A picture's RGB pixels, row 0 on top; empty when it cannot be read.
struct Shot {
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    explicit Shot(const fs::path& png) {
        int channels = 0;
        unsigned char* px = stbi_load(png.string().c_str(), &w, &h, &channels, 3);
        if (px == nullptr) return;
        rgb.assign(px, px + size_t(w) * h * 3);
        stbi_image_free(px);
    }
    const unsigned char* at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
    // Pixels of the rectangle whose colour passes `test`.
    template <typename F> int count(int x0, int y0, int x1, int y1, F test) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += test(at(x, y)) ? 1 : 0;
        return n;
    }
};

// Pixels of the rectangle that differ between two pictures of one size.
int differing(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += std::memcmp(a.at(x, y), b.at(x, y), 3) != 0 ? 1 : 0;
    return n;
}

// The theme's warning colour (0.961, 0.698, 0.235), blended into the dark background at the
// glyphs' edges.
bool warn_like(const unsigned char* p) {
    return p[0] > 150 && p[1] > 100 && p[2] < 90 && p[0] > p[2] + 100;
}

// In the Settings view the player switches geometry correction on (the row then notes that it
// does nothing at 1x supersampling) and steps the shared stick deadzone; on the dashboard a click
// on player 1's connection mark switches the source from keyboard to gamepad. PLAY saves each
// choice and the game starts with them. Widescreen is the mods' on this console: the view offers
// no aspect row.
TEST_F(LauncherProgram, SettingsRowsReachTheSavedSettingsAndTheGame) {
    VirtualDisplay server;
    std::string why;
    ASSERT_TRUE(server.start(&why, "1280x1024x24")) << why;
    const fs::path iso = make_disc();
    const fs::path before = dir() / "before.png", after = dir() / "after.png";
    // Row positions of the Settings view at the launcher's 1,100 x 880: the geometry-correction
    // box, the deadzone button (x = 727..817, y = 396..425); on the dashboard, player 1's
    // connection mark and PLAY.
    const ProgramRun r = run({"--launcher", "--renderer", "software", "--disc", iso.string()},
                             server.name(),
                             "wait:3;view:settings;wait:3;shot:" + before.string() +
                                 ";click:265,489;wait:2;click:771,410;wait:3;shot:" +
                                 after.string() +
                                 ";view:dashboard;wait:3;click:905,399;wait:3;click:970,818;"
                                 "wait:200");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "corvane runtime: execution completed, PC=0x00000000\n")) << r.out;

    const Shot a(before), b(after);
    ASSERT_EQ(a.w, 1100);
    ASSERT_EQ(b.w, 1100);
    // The deadzone button's label changed (10% to 15%).
    EXPECT_GT(differing(a, b, 730, 399, 814, 422), 20);
    // The note beside the geometry-correction box is drawn in the warning colour.
    EXPECT_EQ(a.count(290, 478, 530, 503, warn_like), 0);
    EXPECT_GT(b.count(290, 478, 530, 503, warn_like), 50);

    EXPECT_EQ(python_toml("d['video']['geometry_correction']"), "True\n");
    // 10 % steps to 15 % for both players (15 % of 32767).
    EXPECT_EQ(python_toml("d['controller']['p1_deadzone'], d['controller']['p2_deadzone'], "
                          "d['controller']['p1_device']"),
              "4915 4915 gamepad\n");
    EXPECT_TRUE(contains(r.out, "corvane: geometry correction on, perspective texturing off "
                                "(needs [video] supersampling >= 2 to be visible)\n"))
        << r.out;
}

} // namespace
