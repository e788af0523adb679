// The launcher's Dear ImGui lifetime: context and back ends, images and fonts, then one frame
// after another (events to ImGui or to the active binding capture, pads, draw_ui, the script
// driver, present) until the model asks to leave or the window is closed.
#include "launcher/launcher_backend.h"

#include "setup/launcher_binds.h"
#include "launcher/imgui_compat.h"
#include "launcher/launcher_assets.h"
#include "launcher/launcher_dialogs.h"
#include "launcher/launcher_events.h"
#include "launcher/launcher_font_data.h"
#include "launcher/launcher_footer.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_ui.h"
#include "platform/crash_signals.h"
#include "config/env_switch.h"
#include "setup/launcher_input.h"
#include "setup/launcher_jobs.h"
#include "launcher/launcher_script.h"
#include "setup/setup_host.h"

#include <SDL2/SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct FontPaths {
    std::string latin, japanese, symbols, emoji;
};

FontPaths launcher_font_paths() {
    return {asset("assets/fonts/LatoLatin-Regular.ttf"),
            asset("assets/fonts/NotoSansJP-Subset.ttf"),
            asset("assets/fonts/NotoSansSymbols2-Regular.ttf"),
            asset("assets/fonts/OpenMoji-black-glyf.ttf")};
}

bool readable(const std::string& path) {
    if (path.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

ImVec4 vec(const LauncherColor& c) {
    return ImVec4(c.r, c.g, c.b, c.a);
}

void build_fonts(const FontPaths& fonts, const LauncherTheme& th) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontConfig cfg;
    cfg.OversampleH = cfg.OversampleV = 2;
    cfg.SizePixels = th.font_size;
    static const ImWchar kLatin[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
    ImFont* base = readable(fonts.latin) ? io.Fonts->AddFontFromFileTTF(fonts.latin.c_str(),
                                                                        th.font_size, &cfg, kLatin)
                                         : nullptr;
    if (base == nullptr) io.Fonts->AddFontDefault(&cfg);
    ImFontConfig merge = cfg;
    merge.MergeMode = true;
    if (readable(fonts.japanese))
        io.Fonts->AddFontFromFileTTF(fonts.japanese.c_str(), th.font_size, &merge,
                                     io.Fonts->GetGlyphRangesJapanese());
    merge.PixelSnapH = true;
    static const ImWchar kSymbols[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF,
                                       0x2460, 0x24FF, 0x25A0, 0x25FF, 0x2600, 0x26FF,
                                       0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
    if (readable(fonts.symbols))
        io.Fonts->AddFontFromFileTTF(fonts.symbols.c_str(), th.font_size, &merge, kSymbols);
    // Whatever the fonts above lack (all of it when no font folder sits beside the program) comes
    // from the built-in font; glyphs already loaded are kept, so the base font's look stays.
    static const ImWchar kFallback[] = {0x0020, 0x017F, 0x2010, 0x205E, 0x2190, 0x21FF,
                                        0x2200, 0x22FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                        0x2600, 0x26FF, 0x2700, 0x27BF, 0};
    ImFontConfig builtin = merge;
    builtin.FontDataOwnedByAtlas = false;
    io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(launcher_fallback_font_data()),
                                   static_cast<int>(launcher_fallback_font_size()), th.font_size,
                                   &builtin, kFallback);
    // ImGui 1.86 keeps glyphs in 16 bits: the emoji planes cannot be loaded, so that font is
    // left out and those characters draw as the fallback glyph.
    io.Fonts->Build();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
}

void build_style(const LauncherTheme& th) {
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(th.space_lg, th.space_lg);
    style.WindowRounding = style.ChildRounding = th.rounding_lg;
    style.FramePadding = ImVec2(th.space_md, th.space_sm);
    style.ItemSpacing = ImVec2(th.space_md, th.space_sm);
    style.FrameRounding = style.GrabRounding = th.rounding_sm;
    style.ChildBorderSize = style.FrameBorderSize = 1;
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = vec(th.text);
    c[ImGuiCol_TextDisabled] = vec(th.text_muted);
    c[ImGuiCol_WindowBg] = vec(th.bg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = vec(th.surface);
    c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = vec(th.border);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = vec(th.control);
    for (ImGuiCol k :
         {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ScrollbarGrabHovered,
          ImGuiCol_ButtonHovered, ImGuiCol_Header, ImGuiCol_HeaderHovered})
        c[k] = vec(th.control_hover);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = vec(th.accent);
    c[launcher_compat::kColNavCursor] = vec(th.focus);
    ImGui::GetStyle() = style;
}

bool any_capture(const LauncherModel* m) {
    return m->capture_active || m->hotkey_capture_active || m->camera_capture_active;
}

void handle_event(LauncherPlatform* window, LauncherModel* model, const SDL_Event& e) {
    if (e.type == launcher_compat::kEventQuit ||
        launcher_compat::is_close_request(e, window->window))
        window->close_requested = 1;
    const LauncherRoute route = launcher_route_event(model, e);
    if (route.kind == kRouteImGui) {
        launcher_footer_note_event(e);
        launcher_dialogs_note_event(e);
        launcher_compat::sdl_backend_event(&e);
    } else {
        launcher_route_apply(model, route);
    }
}

int g_pad_count = 0;

} // namespace

bool launcher_pad_connected(int instance_id) {
    for (int i = 0; i < g_pad_count && i < 8; ++i)
        if (instance_id != 0 && g_pads[i].instance_id == uint32_t(instance_id)) return true;
    return false;
}

void launcher_frame_draw(LauncherPlatform* window, LauncherModel* model, const LauncherTheme& theme,
                         bool force_scale) {
    ImGuiIO& io = ImGui::GetIO();
    ImGui_ImplOpenGL3_NewFrame();
    if (any_capture(model))
        io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    else
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    launcher_compat::sdl_backend_new_frame();
    if (force_scale) {
        io.DisplaySize =
            ImVec2(static_cast<float>(window->width), static_cast<float>(window->height));
        io.DisplayFramebufferScale = ImVec2(window->display_scale, window->display_scale);
    }
    ImGui::NewFrame();
    draw_ui(model, theme, window->width);
    launcher_dialogs_frame_end();
    ImGui::Render();
    glViewport(0, 0, window->pixel_width, window->pixel_height);
    glClearColor(theme.bg.r, theme.bg.g, theme.bg.b, theme.bg.a);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void launcher_fonts_and_style(const LauncherTheme& theme) {
    build_fonts(launcher_font_paths(), theme);
    build_style(theme);
}

extern "C" LauncherResult launcher_backend_run(LauncherPlatform* window, LauncherModel* model,
                                               const LauncherTheme* theme) {
    if (window == nullptr || window->window == nullptr || model == nullptr || theme == nullptr)
        return kLauncherClosed;
    launcher_boot_timing_mark("lmk:backend_run:begin");
    // The network settings file is read again by each launcher run's Netplay view.
    np_page_reset();
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.IniFilename = nullptr; // the launcher keeps no layout file
    g_th = theme;
    launcher_compat::sdl_backend_init(window->window, window->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_boot_timing_mark("lmk:imgui_gl_ready");
    launcher_textures_load(model);
    launcher_debug_init();
    const char* smoke_env = psx_env_live("ZOR_SMOKE_FRAMES");
    const int smoke_limit = smoke_env != nullptr ? std::atoi(smoke_env) : 0;
    const char* scale_env = psx_env_live("ZOR_FORCE_SCALE");
    const bool force_scale =
        scale_env != nullptr && scale_env[0] != '\0' && std::atof(scale_env) > 1.0;

    float fonts_scale = 0.0f;
    int frames = 0;
    bool first = true;
    while (model->exit_request == kLauncherRunning) {
        if (smoke_limit > 0 && frames >= smoke_limit) {
            model->exit_request = kLauncherClosed;
            break;
        }
        ++frames;
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 16)) {
            handle_event(window, model, e);
            while (SDL_PollEvent(&e))
                handle_event(window, model, e);
        }
        launcher_platform_refresh_metrics(window);
        if (window->display_scale != fonts_scale) {
            launcher_fonts_and_style(*theme);
            fonts_scale = window->display_scale;
            if (first) launcher_boot_timing_mark("lmk:fonts_built");
        }
        g_pad_count = launcher_input_poll(g_pads, 8, model->offer_gyro);
        launcher_binds_sync_psx_pad_sources(model, g_pads, g_pad_count);
        const int sel = model->pad_instance_id[model->selected_player & 7];
        if (model->capture_active && model->capture_pad && model->capture_wait_release &&
            sel != 0 && launcher_input_gamepad_at_rest(sel))
            model->capture_wait_release = 0;
        launcher_model_poll_prepare_disc(model);

        launcher_frame_draw(window, model, *theme, force_scale);
        launcher_debug_step(window, model);
        launcher_platform_present(window);
        if (first) launcher_boot_timing_mark("lmk:first_swap");
        first = false;
        if (window->close_requested) break;
        // A stop signal closes the launcher as its window's close button does; nothing else in
        // this loop would ever notice it.
        if (platform_stop_signal_received() != 0) {
            window->close_requested = 1;
            break;
        }
    }

    launcher_input_shutdown();
    launcher_textures_free();
    ImGui_ImplOpenGL3_Shutdown();
    launcher_compat::sdl_backend_shutdown();
    ImGui::DestroyContext();
    g_th = nullptr;
    if (model->exit_request == kLauncherRunning && window->close_requested)
        model->exit_request = kLauncherClosed;
    if (model->exit_request == kLauncherPlay || model->exit_request == kLauncherRelaunch)
        launcher_binds_prepare_psx_launch(model, g_pads, g_pad_count);
    return model->exit_request;
}
