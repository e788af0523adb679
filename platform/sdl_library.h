#pragma once
/* SDL is loaded when the program first asks for a window, sound or a gamepad, never at start-up:
   a run without them (headless, a dump, a test) pays nothing for the window system's libraries
   and runs where they are missing. The program calls SDL's functions as declared by its headers;
   the definitions here load the library on first use. */

#ifdef __cplusplus
extern "C" {
#endif

/* True once the library is loaded; loads it on the first call. When it cannot be loaded the
   reason is kept for SDL_GetError, SDL_Init and SDL_InitSubSystem fail with it, and the calls
   that only query or shut SDL down answer as if nothing was started. */
int host_sdl_load(void);
/* True when the library was loaded; never loads it. */
int host_sdl_loaded(void);

#ifdef __cplusplus
}
#endif
