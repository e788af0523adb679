#include "tests/frontend/window/presenter_window.h"

#include "frontend/frontend_state.h"
#include "frontend/present_backend.h"
#include "frontend/presenter_state.h"
#include "frontend/window_report.h"
#include "frontend/window_setup.h"
#include "gpu/gpu.h"
#include "tests/support/session_window.h"
#include "tests/support/virtual_display.h"

#include <SDL.h>

#include <memory>
#include <string>

// One virtual display for the whole program: SDL's video stays up once started, so its server
// must outlive every test. A hidden OpenGL window stays open with it: destroying the last one
// would unload the GL driver, whose few process-lifetime allocations would then show up as
// leaks of no known module.
const char* shared_display() {
    static std::unique_ptr<VirtualDisplay> display;
    static std::string name;
    if (!display) {
        display = std::make_unique<VirtualDisplay>();
        std::string why;
        if (!display->start(&why, "1280x1024x24")) return nullptr;
        name = display->name();
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
        configure_core_gl_context_attributes();
        static SDL_Window* keep = SDL_CreateWindow("corvane keep-alive", 0, 0, 8, 8,
                                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        (void)keep;
    }
    return name.c_str();
}

const char* name_of(Presenter p) {
    return p == Presenter::software ? "software" : p == Presenter::gl_vram ? "gl" : "gl-cpu";
}

void PresenterWindow::SetUp() {
    TempDirTest::SetUp();
    env_.emplace_back("LIBGL_ALWAYS_SOFTWARE", "1");
    env_.emplace_back("SDL_AUDIODRIVER", "dummy");
    const char* name = shared_display();
    ASSERT_NE(name, nullptr) << "no virtual display: " << SDL_GetError();
    env_.emplace_back("DISPLAY", name);
}

void PresenterWindow::TearDown() {
    close();
    env_.clear();
    TempDirTest::TearDown();
}

void PresenterWindow::open(Presenter p, int width) {
    // Nearest filtering: crisp edges to measure.
    ASSERT_EQ(
        session_window_open(p == Presenter::software ? 0 : 1, width, kPresenterWindowTitle, false),
        0);
    ASSERT_STREQ(present_backend().name, p == Presenter::software ? "software" : "opengl");
    if (p == Presenter::gl_cpu_frames) g_gl_fbo_present = true;
    // The window's X id as the program names it.
    window_ = window_x11_id(sdl_window);
    ASSERT_NE(window_, 0u) << SDL_GetError();
}

void PresenterWindow::close() {
    session_window_close();
}

void PresenterWindow::show_display(int lines, uint32_t fill_bgr) {
    gpu_write_gp0(0x02000000u | fill_bgr);
    gpu_write_gp0(0);
    gpu_write_gp0((240u << 16) | 320u);
    gpu_write_gp1(0x08000001u);                           // 320 wide, 240-line mode
    gpu_write_gp1(0x06000000u | (0xC60u << 12) | 0x260u); // 320 dots of 8 cycles
    gpu_write_gp1(0x07000000u | (uint32_t(16 + lines) << 10) | 16u);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x03000000u); // display on
}
