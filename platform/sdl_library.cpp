// SDL's functions, defined here and forwarded to the library loaded on first use. The program
// does not link SDL: linking it mapped SDL and some forty libraries it needs (X11, Wayland,
// PulseAudio, ALSA...) and bound their symbols before main, over half the CPU of a short
// headless run.
#include "platform/sdl_library.h"

#include "platform/shared_library.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

constexpr const char* kLibraryName = "libSDL2-2.0.so.0";

struct SdlLibrary {
    std::once_flag once;
    // Read without the once flag by the calls that must not load the library.
    std::atomic<void*> handle{nullptr};
    std::atomic<bool> failed{false}; // set once `error` is written
    std::string error;               // why it could not be loaded
};

SdlLibrary& sdl_library() {
    static SdlLibrary library;
    return library;
}

void* sdl_handle() {
    SdlLibrary& lib = sdl_library();
    std::call_once(lib.once, [&lib] {
        std::string why;
        void* handle = platform::library_open(kLibraryName, &why);
        if (!handle) {
            lib.error = "SDL could not be loaded (" + why + ")";
            lib.failed.store(true, std::memory_order_release);
        }
        lib.handle.store(handle, std::memory_order_release);
    });
    return lib.handle.load(std::memory_order_acquire);
}

// A function the program calls only once SDL is up: reaching it without the library is a fault
// of the caller, said plainly rather than jumped through a null pointer.
void* sdl_function(const char* name) {
    void* handle = sdl_handle();
    void* fn = handle ? platform::library_symbol(handle, name) : nullptr;
    if (fn) return fn;
    std::fprintf(stderr, "corvane: %s: %s\n", name,
                 handle ? "not in the SDL library" : sdl_library().error.c_str());
    std::_Exit(1);
}

} // namespace

extern "C" {

int host_sdl_load(void) {
    return sdl_handle() != nullptr;
}

int host_sdl_loaded(void) {
    return sdl_library().handle.load(std::memory_order_acquire) != nullptr;
}

#define CORVANE_SDL_FN(ret, name, params, args)                                                    \
    ret SDLCALL name params {                                                                      \
        static void* const fn = sdl_function(#name);                                               \
        return reinterpret_cast<ret(SDLCALL*) params>(fn) args;                                    \
    }
#include "platform/sdl_functions.inc"
#undef CORVANE_SDL_FN

// The calls that start SDL fail with the loader's reason, which SDL_GetError then gives, so the
// callers' own error paths name it; those that query or stop SDL never load it.
#define CORVANE_SDL_FORWARD(name, ...)                                                             \
    reinterpret_cast<decltype(&name)>(platform::library_symbol(sdl_handle(), #name))(__VA_ARGS__)

int SDLCALL SDL_Init(Uint32 flags) {
    if (!host_sdl_load()) return -1;
    return CORVANE_SDL_FORWARD(SDL_Init, flags);
}

int SDLCALL SDL_InitSubSystem(Uint32 flags) {
    if (!host_sdl_load()) return -1;
    return CORVANE_SDL_FORWARD(SDL_InitSubSystem, flags);
}

Uint32 SDLCALL SDL_WasInit(Uint32 flags) {
    if (!host_sdl_loaded()) return 0;
    return CORVANE_SDL_FORWARD(SDL_WasInit, flags);
}

void SDLCALL SDL_Quit(void) {
    if (host_sdl_loaded()) CORVANE_SDL_FORWARD(SDL_Quit);
}

void SDLCALL SDL_QuitSubSystem(Uint32 flags) {
    if (host_sdl_loaded()) CORVANE_SDL_FORWARD(SDL_QuitSubSystem, flags);
}

const char* SDLCALL SDL_GetError(void) {
    if (!host_sdl_loaded()) {
        const SdlLibrary& lib = sdl_library();
        return lib.failed.load(std::memory_order_acquire) ? lib.error.c_str() : "";
    }
    return CORVANE_SDL_FORWARD(SDL_GetError);
}

int SDLCALL SDL_ShowSimpleMessageBox(Uint32 flags, const char* title, const char* message,
                                     SDL_Window* window) {
    if (!host_sdl_load()) return -1;
    return CORVANE_SDL_FORWARD(SDL_ShowSimpleMessageBox, flags, title, message, window);
}

// The message is formatted here: a variable argument list cannot be passed on.
int SDLCALL SDL_SetError(SDL_PRINTF_FORMAT_STRING const char* fmt, ...) {
    char message[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(message, sizeof message, fmt, ap);
    va_end(ap);
    if (!host_sdl_load()) return -1;
    return CORVANE_SDL_FORWARD(SDL_SetError, "%s", message);
}

#undef CORVANE_SDL_FORWARD

} // extern "C"
