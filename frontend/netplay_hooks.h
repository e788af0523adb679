#pragma once
// The frontend's half of a netplay session: the per-frame admission barrier, the session's
// exits, held presents while the simulation re-runs and the split-screen local viewport. This
// build has no transport, so each hook returns at its first netplay test.
#include <cstdint>

// Per-frame admission; returns at once when no session is active.
void netplay_barrier_admit(int pad_flags);
// Ends a session: back to the lobby when it was started from there, else the process ends.
void netplay_soft_exit(const char* tag);
// Makes the software rasterizer authoritative at 1x for a session (with OpenGL, which then still
// draws the picture at the player's scale: dual-raster). No session starts in this build, so
// nothing calls it. Once locked, a call only re-asserts the scale.
extern "C" void psx_frontend_netplay_force_sw_gpu();
// The OpenGL dual-raster mode is on (software raster authoritative at 1x).
bool netplay_gl_dual_quality();
// The CPU frame is built at scale 1 while a netplay presentation lock holds.
bool netplay_presentation_locked();
// How often a held picture is shown again: the frame period rounded, within 8..33 ms.
int netplay_hold_interval_ms(double frame_period_ms);
void netplay_hold_last_present_tick();
// While re-simulating: whether this frame may be shown live to keep the picture moving.
bool netplay_replay_catchup_should_live_present(unsigned frontier_remaining);
// While re-simulating, a frame is shown only past the highest tick shown so far or as a live
// catch-up frame; otherwise the held picture is shown again and false returned.
bool netplay_replay_present_allowed();
// 0 or 1 when only the local half of a vertical split screen is shown, else -1.
int netplay_local_viewport_slot();
void netplay_note_present();
// Keeps the local half of each row and halves *width; false (pixels untouched) otherwise.
bool crop_present_to_netplay_local_viewport(uint32_t* pixels, int* width, int rows);
// Forgets the hold and catch-up times and the present-gap record.
void netplay_hooks_reset();
