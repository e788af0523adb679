#pragma once
// The rewind browser's input: while it is open the vertical blank loops here (guest time
// stands still), reading held keys and player 1's gamepad and re-presenting the frozen picture
// with the strip every 8 ms; the input guard follows.
void rewind_browser_run_modal();
// Per windowed frame outside the browser: the rewind pad hotkey's edge, the frame count and
// the strip's slide animation.
void rewind_browser_frame();
