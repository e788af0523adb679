#pragma once
// The presenters a game window can have (OpenGL, the Vulkan entry points, SDL's 2-D renderer
// for the software rasterizer) behind one table. The window set-up picks the table; the
// vertical blank's presentation, the pacing and the readouts call through the active one and
// never ask which presenter is up. Main thread only.
#include <cstdint>

struct GPUDisplayInfo;
struct SDL_Window;

struct PresentBackend {
    const char* name; // as the latency ring names the presenter
    // The presenter's own objects for the window, once the staging frame of `staging_scale` is
    // made; 0 on success, else the failure is reported and 1 returned.
    int (*open)(SDL_Window* window, int staging_scale);
    void (*close)();
    // The swap interval the display should keep: 0 none, 1 vsync, -1 adaptive.
    void (*set_swap_interval)(int interval);
    // One black frame: the guest's display is off.
    void (*present_blank)();
    // CPU writes into VRAM still queued reach the presenter now (after a state load).
    void (*flush_cpu_uploads)();
    // Frame interpolation holds while the picture is native 4:3 or a movie plays.
    void (*set_interpolation_suspended)(bool suspended);
    // The picture straight from VRAM, without a CPU frame; false when this presenter (or its
    // present mode) takes a CPU frame, or when a wide frame could not be drawn that way.
    bool (*present_vram)(const GPUDisplayInfo& info, bool wide, int present_w, int linear,
                         bool force_43);
    // The CPU's drawing into VRAM is complete before a CPU frame reads it.
    void (*sync_cpu)();
    // The movie filter the next CPU frame is shown with (0 nearest .. 3 bicubic).
    void (*set_fmv_filter)(int filter);
    // Shows a CPU frame of 0xAARRGGBB pixels; null: this presenter shows none.
    void (*present_cpu_frame)(const uint32_t* pixels, int w, int h, bool fit43, bool depth24,
                              int display_height);
    // The widest CPU frame it takes at a staging scale.
    int (*cpu_frame_width)(int staging_scale);
    // Shows the last picture again; false when it cannot.
    bool (*present_hold_last)();
    // Movie smoothing and frame blending are done on the CPU frame: the presenter has neither.
    bool cpu_smoothing;
    // Frame interpolation runs on this presenter, at a display rate of its own.
    bool interpolates;
};

// The active table: the software presenter's until a window set-up chooses another.
const PresentBackend& present_backend();
// Makes a table active; null puts the software presenter's back.
void present_backend_set(const PresentBackend* backend);

const PresentBackend& present_backend_opengl();
const PresentBackend& present_backend_vulkan();
const PresentBackend& present_backend_software();
// Forgets the software presenter's texture scale mode (tests, a new session).
void present_software_reset();
