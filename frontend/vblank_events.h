#pragma once
// The windowed part of the vertical blank's host input: SDL's event queue (closing the window
// ends the run, gamepads come and go, the keyboard's host shortcuts) and the FPS readout.
#include <SDL.h>

#include <cstdint>

// Drains SDL's queue through vblank_handle_event.
void vblank_drain_events();
// One event: quit shuts the runtime down and ends the process with status 0; a key fires the
// host shortcuts bound in the key map (volume, the FPS readout, the disc reinsert); gamepads
// added or removed reopen the players' devices.
void vblank_handle_event(const SDL_Event& event);

// The FPS readout, once per frame while on (PSX_FPS_TELEMETRY, or the DisplayPerf key): at most
// once a second, "[FPS] game: ..." on standard error and, with a front end, the OSD status line.
void fps_readout_frame();
// The DisplayPerf key: turns the readout on or off and restarts its measurement.
void fps_readout_toggle();
bool fps_readout_enabled();
// The performance counter the readout measures with (SDL's unless a test sets one; null
// restores it), and forgetting its state (tests, a new session).
void fps_readout_set_clock(uint64_t (*counter)(), uint64_t frequency);
void fps_readout_reset();
// The measurement window starts again (a state load); the switch stays as it is.
void fps_readout_restart();
