#pragma once
// Start-up tests run in a fresh folder with the frontend's process-wide state and the
// environment switches it reads put back to their initial values.
#include "core/idle_skip.h"
#include "frontend/frontend_state.h"
#include "core/session_values.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <string>

class StartupTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        reset();
    }
    void TearDown() override {
        reset();
        TempDirTest::TearDown();
    }
    static void reset() {
        frontend_state_reset();
        psx_set_overlay_region_floor(PSX_OVERLAY_REGION_FLOOR_DEFAULT);
        psx_idle_skip_set(-1);
        for (const char* name :
             {"PSX_IDLE_SKIP", "PSX_GL_FORCE_CPU_PRESENT", "PSX_OVERLAY_REGION_FLOOR",
              "PSX_LOW_LATENCY_INPUT", "PSX_VSYNC", "PSX_SMOOTH_60FPS", "PSX_FRAME_INTERPOLATION",
              "PSX_FRAME_INTERPOLATION_FPS", "PSX_HEADLESS", "PSX_NO_LAUNCHER", "PSX_LOAD_SLOT"})
            unsetenv(name);
    }
    // A project folder "proj" (its root marked) holding game.toml with the game table and
    // `tables` after it.
    std::filesystem::path write_project(const std::string& game_keys, const std::string& tables) {
        write_file("proj/.gitignore", "");
        write_file("proj/game.toml", "[game]\nname = \"Fixture\"\nexe = \"boot/GAME.EXE\"\n" +
                                         game_keys + "\n[recompiler]\nseeds = \"seeds.toml\"\n" +
                                         tables);
        return dir() / "proj" / "game.toml";
    }
};
