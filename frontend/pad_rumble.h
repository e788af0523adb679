#pragma once
// The guest's rumble motors forwarded to the players' gamepads once per vertical blank.

// For players 1 and 2: while a motor runs the request is renewed every frame (100 ms); when both
// stop, one stop request is sent. A gamepad that refuses is reported once per player.
void forward_pad_rumble();
// Forgets the cached PSX_RUMBLE_TRACE switch (tests).
void pad_rumble_forget_switch();
