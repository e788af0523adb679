// One launcher frame (draw_ui, ImGui's render and the GL draw, finished) in the launcher's own
// 1100 x 880 window on a private display with Mesa's llvmpipe, beside a 16.7 ms frame: the
// ratio printed after the run is the share of a 60 Hz frame the launcher takes.
#include "launcher/launcher_backend.h"
#include "launcher/imgui_compat.h"
#include "setup/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "setup/launcher_theme.h"
#include "tests/support/virtual_display.h"

#include "bench/ratio.h"

#include <SDL2/SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

struct LauncherSession {
    std::unique_ptr<VirtualDisplay> display;
    LauncherPlatform window{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    LauncherTheme theme = launcher_theme_for_system("psx");
    bool ready = false;
};

LauncherSession& session() {
    static LauncherSession s = [] {
        LauncherSession l;
        if (!std::getenv("DISPLAY")) {
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            l.display = std::make_unique<VirtualDisplay>();
            std::string error;
            if (!l.display->start(&error, "1280x1024x24")) return l;
        }
        if (!launcher_platform_open(&l.window, "launcher bench", 1100, 880)) return l;
        SDL_GL_SetSwapInterval(0);
        RecompLauncherCConfig config{};
        config.platform_name = "PLAYSTATION";
        config.system_code = "psx";
        config.media_noun = "Disc";
        launcher_model_init(l.model.get(), nullptr, &config, nullptr);
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        launcher_compat::sdl_backend_init(l.window.window, l.window.gl_context);
        ImGui_ImplOpenGL3_Init("#version 330");
        launcher_fonts_and_style(l.theme);
        l.ready = true;
        return l;
    }();
    return s;
}

void BM_LauncherFrame(benchmark::State& state) {
    LauncherSession& s = session();
    if (!s.ready) {
        state.SkipWithError("no GL window");
        return;
    }
    for (auto _ : state) {
        launcher_frame_draw(&s.window, s.model.get(), s.theme, false);
        glFinish();
    }
}
BENCHMARK(BM_LauncherFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: one 60 Hz frame of wall-clock time.
void BM_SixtyHertzFrame(benchmark::State& state) {
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::microseconds(16700));
}
BENCHMARK(BM_SixtyHertzFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

CORVANE_BENCH_RATIO("BM_LauncherFrame/real_time", "BM_SixtyHertzFrame/real_time");

} // namespace
