#pragma once
// The host's work once per guest vertical blank. The GPU's blank only makes the frame ready (and
// counts it); this runs at the guest's next interrupt check point, outside the devices'
// catch-up and before that check takes the blank's interrupt.

// The host frame handed to the GPU.
void sdl_vblank_present();

// A stop asked for from outside (SIGINT, SIGTERM): the next vertical blank ends the run through
// the normal shutdown. Safe to call from any thread.
void vblank_request_stop(int signo);
bool vblank_stop_requested();
