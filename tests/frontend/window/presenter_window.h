#pragma once
// A real window of a private virtual display (Xvfb, Mesa) opened the way a session opens it,
// with the presenter asked for, for the tests that look at what reaches it.
#include "tests/frontend/window_shot.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <list>

// The display every windowed test of the program shares; null when none could be started.
const char* shared_display();

constexpr const char* kPresenterWindowTitle = "corvane present test";

// The presenters a session can end up with.
enum class Presenter { software, gl_vram, gl_cpu_frames };
const char* name_of(Presenter p);

class PresenterWindow : public TempDirTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A window width x 3/4 with the presenter asked for, the GPU on the matching back end.
    void open(Presenter p, int width = 640);
    void close();

    // A display of 320 x lines at VRAM (0, 0): the first 240 rows one colour (15-bit BGR).
    static void show_display(int lines, uint32_t fill_bgr);

    WindowShot shot(const char* name) { return shoot_window(window_, dir() / name); }

    unsigned long window_ = 0;
    std::list<ScopedEnv> env_;
};
