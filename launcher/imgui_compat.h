#pragma once
// The few names of the Dear ImGui and SDL versions the launcher's drawing code was written for
// that Debian's Dear ImGui 1.86 and SDL 2 spell differently. Nothing else of either library is
// wrapped.
#include <SDL2/SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

#include <cstdint>

namespace launcher_compat {

// The SDL platform back end of ImGui (named after SDL 3 in newer releases).
inline bool sdl_backend_init(SDL_Window* window, void* gl_context) {
    return ImGui_ImplSDL2_InitForOpenGL(window, gl_context);
}
inline bool sdl_backend_event(const SDL_Event* e) {
    return ImGui_ImplSDL2_ProcessEvent(e);
}
inline void sdl_backend_new_frame() {
    ImGui_ImplSDL2_NewFrame();
}
inline void sdl_backend_shutdown() {
    ImGui_ImplSDL2_Shutdown();
}

// The colour of the keyboard and gamepad navigation cursor.
constexpr ImGuiCol kColNavCursor = ImGuiCol_NavHighlight;

// A GL texture name as ImGui's texture reference (a pointer in 1.86, an integer later).
inline ImTextureID texture_ref(unsigned int gl_name) {
    return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(gl_name));
}

// A bordered child window (a flag word in newer releases, a bool here).
inline bool begin_child_bordered(const char* id, const ImVec2& size) {
    return ImGui::BeginChild(id, size, true);
}

// A tooltip on the last item that also shows while the item is disabled.
inline void item_tooltip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// Gamepad names (SDL 3's gamepad calls are SDL 2's game-controller calls).
inline const char* gamepad_button_name(int button) {
    return SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
}
inline const char* gamepad_axis_name(int axis) {
    return SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis));
}

// Event types of the launcher's routing.
constexpr Uint32 kEventQuit = SDL_QUIT;
constexpr Uint32 kEventKeyDown = SDL_KEYDOWN;
constexpr Uint32 kEventMouseButtonDown = SDL_MOUSEBUTTONDOWN;
constexpr Uint32 kEventGamepadAxis = SDL_CONTROLLERAXISMOTION;
constexpr Uint32 kEventGamepadButtonDown = SDL_CONTROLLERBUTTONDOWN;
constexpr Uint32 kEventGamepadButtonUp = SDL_CONTROLLERBUTTONUP;

// A window's close request (its own event type in SDL 3, a window event here).
inline bool is_close_request(const SDL_Event& e, SDL_Window* window) {
    return e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
           (window == nullptr || e.window.windowID == SDL_GetWindowID(window));
}

// The system browser (ImGui's open-URL hook is SDL_OpenURL in newer releases).
inline bool open_url_in_system_browser(const char* url) {
    return SDL_OpenURL(url) == 0;
}

} // namespace launcher_compat
