#pragma once
// The game window and its presenter opened as a session opens them, and closed leaving the
// process as before, for the programs that present in a real window (the windowed tests and
// benchmarks).

// A window `width` wide (the height follows the 4:3 aspect) titled `title`, with back end
// `renderer` (0 software, 1 OpenGL), the GPU reset on it and linear filtering as asked (the
// setting is read as the window is made); host_window_setup's result (0 when it opened).
int session_window_open(int renderer, int width, const char* title, bool linear);
// The window and presenter closed, and what their set-up started beside them (sound, pads).
void session_window_close();
