// ZOR_SCRIPT: a short list of launcher commands run one per frame, with synthetic input pushed
// into SDL's queue and PNG captures of the frame just drawn.
#include "launcher/launcher_script.h"

#include "config/env_switch.h"
#include "setup/launcher_input_sources.h"
#include "setup/launcher_settings_ops.h"

#include <SDL2/SDL_opengl.h>
#include <imgui.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

char g_script[2048];
const char* g_cmds[64];
int g_cmd_count = 0;
int g_cmd_index = 0;
int g_wait_frames = 0;
bool g_active = false;

// The script's virtual gamepad (SDL's virtual joystick driver), and the button it lets go of
// after a few frames.
SDL_Joystick* g_vpad = nullptr;
int g_vpad_held = -1;
int g_vpad_release_in = 0;

void vpad_attach() {
    if (g_vpad != nullptr) return;
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    g_vpad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (g_vpad == nullptr) std::fprintf(stderr, "[dbg] vpad FAILED: %s\n", SDL_GetError());
}

void vpad_press(int button) {
    if (g_vpad == nullptr || button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return;
    SDL_JoystickSetVirtualButton(g_vpad, button, SDL_PRESSED);
    g_vpad_held = button;
    g_vpad_release_in = 3;
}

void vpad_step() {
    if (g_vpad == nullptr || g_vpad_held < 0 || --g_vpad_release_in > 0) return;
    SDL_JoystickSetVirtualButton(g_vpad, g_vpad_held, SDL_RELEASED);
    g_vpad_held = -1;
}

// Decimal with leading white space, trailing text ignored, anything else 0.
int number_of(const char* text) {
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

bool starts(const char* text, const char* prefix, const char** rest) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(text, prefix, n) != 0) return false;
    *rest = text + n;
    return true;
}

// A view by the name the screens show it under, in lower case with '_' for a space
// ("assist_tools"); the netplay view is not a script's to open.
void set_view_by_name(LauncherModel* m, const char* name) {
    for (int view = 0; view < 7; ++view) {
        std::string key = launcher_view_name(view);
        for (char& c : key)
            c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (view != 3 && key == name) launcher_model_set_view(m, view);
    }
}

void append_png(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<size_t>(size));
}

// The characters the launcher's font draws as themselves (not as its fallback glyph), one
// "first last" range of hexadecimal code points a line.
void write_glyph_ranges(const char* path) {
    const ImFont* font =
        ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
    FILE* f = font != nullptr ? std::fopen(path, "w") : nullptr;
    if (f == nullptr) {
        std::fprintf(stderr, "[dbg] glyphs FAILED -> %s\n", path);
        return;
    }
    int first = -1;
    for (int c = 0x20; c <= 0x10000; ++c) {
        const bool has =
            c < 0x10000 && font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
        if (has && first < 0) first = c;
        if (!has && first >= 0) {
            std::fprintf(f, "%04X %04X\n", first, c - 1);
            first = -1;
        }
    }
    std::fclose(f);
    std::fprintf(stderr, "[dbg] glyphs -> %s\n", path);
}

// "x y width height" of the window on the screen, then the same of the display's usable area.
void write_geometry(const LauncherPlatform* window, const char* path) {
    int x = 0, y = 0, w = 0, h = 0;
    if (window != nullptr && window->window != nullptr) {
        SDL_GetWindowPosition(window->window, &x, &y);
        SDL_GetWindowSize(window->window, &w, &h);
    }
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(0, &area) != 0) SDL_GetDisplayBounds(0, &area);
    FILE* f = std::fopen(path, "w");
    if (f == nullptr) {
        std::fprintf(stderr, "[dbg] geometry FAILED -> %s\n", path);
        return;
    }
    std::fprintf(f, "%d %d %d %d %d %d %d %d\n", x, y, w, h, area.x, area.y, area.w, area.h);
    std::fclose(f);
}

void run_command(LauncherPlatform* window, LauncherModel* model, const char* cmd) {
    const char* arg = nullptr;
    if (starts(cmd, "view:", &arg)) {
        set_view_by_name(model, arg);
    } else if (starts(cmd, "player:", &arg)) {
        model->selected_player = std::clamp(number_of(arg), 0, 7);
    } else if (starts(cmd, "capbtn:", &arg)) {
        launcher_model_begin_capture(model, number_of(arg));
    } else if (starts(cmd, "cappad:", &arg)) {
        launcher_model_begin_pad_capture(model, number_of(arg));
    } else if (std::strcmp(cmd, "vpad") == 0) {
        vpad_attach();
    } else if (starts(cmd, "vpadbtn:", &arg)) {
        vpad_press(number_of(arg));
    } else if (starts(cmd, "source:", &arg)) {
        // "source:<player>,<0 none / 1 keyboard / 2 gamepad>"; a gamepad source takes a free
        // connected pad on the next frame.
        int player = 0, source = 0;
        if (std::sscanf(arg, "%d,%d", &player, &source) == 2 && player >= 0 && player < 8)
            launcher_model_set_source(model, player, source, 0, nullptr, nullptr);
    } else if (starts(cmd, "caphk:", &arg)) {
        launcher_model_begin_hk_capture(model, number_of(arg));
    } else if (starts(cmd, "size:", &arg)) {
        int w = 0, h = 0;
        if (std::sscanf(arg, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && window != nullptr &&
            window->window != nullptr) {
            SDL_SetWindowSize(window->window, w, h);
            launcher_platform_refresh_metrics(window);
        }
    } else if (starts(cmd, "click:", &arg)) {
        float x = 0, y = 0;
        if (std::sscanf(arg, "%f,%f", &x, &y) == 2) synth_click(window, x, y);
    } else if (starts(cmd, "key:", &arg)) {
        if (std::strcmp(arg, "escape") == 0) {
            synth_key(SDLK_ESCAPE);
        } else {
            const SDL_Keycode key = SDL_GetKeyFromName(arg);
            if (key == SDLK_UNKNOWN)
                std::fprintf(stderr, "[dbg] unknown key: %s\n", arg);
            else
                synth_key(key);
        }
    } else if (starts(cmd, "wait:", &arg)) {
        g_wait_frames = number_of(arg);
    } else if (starts(cmd, "shot:", &arg)) {
        const int w = window != nullptr ? window->pixel_width : 0;
        const int h = window != nullptr ? window->pixel_height : 0;
        launcher_capture_png(arg, w, h);
    } else if (starts(cmd, "geometry:", &arg)) {
        write_geometry(window, arg);
    } else if (starts(cmd, "glyphs:", &arg)) {
        write_glyph_ranges(arg);
    } else if (starts(cmd, "touch:", &arg)) {
        // Tells a test driving several runs that this one has reached this point.
        if (FILE* f = std::fopen(arg, "w")) std::fclose(f);
    } else if (starts(cmd, "waitfile:", &arg)) {
        // Holds the script, frame after frame, until the test creates the file.
        if (FILE* f = std::fopen(arg, "r"))
            std::fclose(f);
        else
            --g_cmd_index;
    } else if (starts(cmd, "screen:", &arg)) {
        // A section for one screen: "setup" (the setup wizard) or "main" (the launcher's own
        // views). It waits while a job runs; its commands run when its screen shows and are
        // skipped, up to the next section, when it does not. One script so drives both the
        // setup host and the product that inherits it after a rebuild.
        if (model->job_running != 0) {
            --g_cmd_index;
            return;
        }
        const bool setup = model->setup_wizard_open != 0;
        const bool shown = std::strcmp(arg, "setup") == 0  ? setup
                           : std::strcmp(arg, "main") == 0 ? !setup
                                                           : false;
        if (shown) return;
        while (g_cmd_index < g_cmd_count && std::strncmp(g_cmds[g_cmd_index], "screen:", 7) != 0)
            ++g_cmd_index;
    } else if (std::strcmp(cmd, "close") == 0) {
        // The window manager's close request, as the title bar's close button sends it.
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID =
            window != nullptr && window->window != nullptr ? SDL_GetWindowID(window->window) : 0;
        SDL_PushEvent(&e);
    } else if (std::strcmp(cmd, "quit") == 0) {
        model->exit_request = kLauncherClosed;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    }
}

} // namespace

extern "C" {

void launcher_debug_init(void) {
    g_cmd_count = 0;
    g_cmd_index = 0;
    g_wait_frames = 0;
    g_active = false;
    if (g_vpad != nullptr) SDL_JoystickClose(g_vpad);
    g_vpad = nullptr;
    g_vpad_held = -1;
    const char* value = psx_env_live("ZOR_SCRIPT");
    if (value == nullptr || value[0] == '\0') return;
    std::snprintf(g_script, sizeof g_script, "%s", value);
    char* cursor = g_script;
    while (cursor != nullptr && g_cmd_count < 64) {
        char* end = std::strchr(cursor, ';');
        if (end != nullptr) *end = '\0';
        while (*cursor == ' ')
            ++cursor;
        if (*cursor != '\0') g_cmds[g_cmd_count++] = cursor;
        cursor = end != nullptr ? end + 1 : nullptr;
    }
    g_active = g_cmd_count > 0;
    if (g_active) std::fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
}

int launcher_debug_active(void) {
    return g_active ? 1 : 0;
}

void launcher_debug_step(LauncherPlatform* window, LauncherModel* model) {
    if (!g_active || model == nullptr || model->exit_request != kLauncherRunning) return;
    vpad_step();
    if (g_wait_frames > 0) {
        --g_wait_frames;
        return;
    }
    if (g_cmd_index >= g_cmd_count) {
        model->exit_request = kLauncherClosed;
        return;
    }
    run_command(window, model, g_cmds[g_cmd_index++]);
}

int launcher_capture_png(const char* path, int width, int height) {
    if (path == nullptr || width <= 0 || height <= 0) return 0;
    const size_t stride = static_cast<size_t>(width) * 3;
    std::vector<unsigned char> pixels;
    try {
        pixels.resize(stride * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // GL rows run bottom-up; PNG rows top-down.
    for (int k = 0; k < height / 2; ++k)
        std::swap_ranges(pixels.begin() + static_cast<long>(stride) * k,
                         pixels.begin() + static_cast<long>(stride) * (k + 1),
                         pixels.begin() + static_cast<long>(stride) * (height - 1 - k));
    std::string png;
    const bool encoded = stbi_write_png_to_func(append_png, &png, width, height, 3, pixels.data(),
                                                static_cast<int>(stride)) != 0;
    FILE* f = encoded ? std::fopen(path, "wb") : nullptr;
    bool written = f != nullptr && std::fwrite(png.data(), 1, png.size(), f) == png.size();
    if (f != nullptr && std::fclose(f) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return 0;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}

void synth_click(LauncherPlatform* window, float x, float y) {
    const Uint32 id =
        window != nullptr && window->window != nullptr ? SDL_GetWindowID(window->window) : 0;
    if (window != nullptr && window->window != nullptr)
        SDL_WarpMouseInWindow(window->window, static_cast<int>(x), static_cast<int>(y));
    SDL_Event e{};
    e.motion.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = static_cast<Sint32>(x);
    e.motion.y = static_cast<Sint32>(y);
    SDL_PushEvent(&e);
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event b{};
        b.button.type = type;
        b.button.windowID = id;
        b.button.button = SDL_BUTTON_LEFT;
        b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        b.button.clicks = 1;
        b.button.x = static_cast<Sint32>(x);
        b.button.y = static_cast<Sint32>(y);
        SDL_PushEvent(&b);
    }
}

void synth_key(int key_code) {
    for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.key.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key_code;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key_code);
        SDL_PushEvent(&e);
    }
}

} // extern "C"
