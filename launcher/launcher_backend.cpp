// Least form of the launcher frame loop: an empty Dear ImGui frame cleared in the theme's
// background colour, the job poll and the script driver, until the model asks to leave. The
// window layout and panels come with the launcher screens.
#include "launcher/launcher_backend.h"

#include "setup/launcher_jobs.h"
#include "setup/launcher_script.h"
#include "setup/setup_host.h"

#include <SDL2/SDL_opengl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

extern "C" int launcher_backend_run(LauncherPlatform* window, LauncherModel* model,
                                    const LauncherTheme* theme) {
    if (window == nullptr || window->window == nullptr || model == nullptr || theme == nullptr)
        return 2;
    launcher_boot_timing_mark("lmk:backend_run:begin");
    g_th = theme;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr; // the launcher keeps no layout file
    ImGui_ImplSDL2_InitForOpenGL(window->window, window->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_boot_timing_mark("lmk:imgui_gl_ready");
    launcher_debug_init();

    bool first = true;
    while (model->exit_request == 0) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            ImGui_ImplSDL2_ProcessEvent(&e);
            if (e.type == SDL_QUIT ||
                (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
                 e.window.windowID == SDL_GetWindowID(window->window)))
                window->close_requested = 1;
        }
        if (window->close_requested) model->exit_request = 2;
        launcher_platform_refresh_metrics(window);
        launcher_model_poll_prepare_disc(model);

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGui::Render();
        glViewport(0, 0, window->pixel_width, window->pixel_height);
        glClearColor(theme->bg.r, theme->bg.g, theme->bg.b, theme->bg.a);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        launcher_debug_step(window, model);
        launcher_platform_present(window);
        if (first) launcher_boot_timing_mark("lmk:first_swap");
        first = false;
    }

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    g_th = nullptr;
    return model->exit_request;
}
