#pragma once
// The host's work once per guest vertical blank, called by the GPU from inside the guest's run:
// there is no host frame loop.

// The vertical-blank callback handed to the GPU.
void sdl_vblank_present();

// A stop asked for from outside (SIGINT, SIGTERM): the next vertical blank ends the run through
// the normal shutdown. Safe to call from any thread.
void vblank_request_stop(int signo);
bool vblank_stop_requested();
