#pragma once
/* The host's keyboard and mouse. Keys are scancodes (a key's place on the keyboard, USB
 * usage numbers: 4 is A, 40 Return, 44 Space) or keycodes (what the layout prints on it); each
 * has a name the binding files use. Main thread only. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kHostScancodeCount = 512,
    /* Modifier bits of a key event: either shift, either control, either alt. */
    kHostModShift = 0x0003,
    kHostModCtrl = 0x00C0,
    kHostModAlt = 0x0300
};

/* One byte per scancode, kHostScancodeCount of them: non-zero while the key is held. */
const uint8_t* host_keyboard_state(void);
/* Bit k: mouse button k + 1 is held. */
uint32_t host_mouse_buttons(void);

/* A scancode's name ("" for a code without one); a name's scancode, 0 when none. */
const char* host_scancode_name(int32_t scancode);
int32_t host_scancode_from_name(const char* name);
/* A keycode's name ("" for one without). */
const char* host_keycode_name(int32_t keycode);

#ifdef __cplusplus
}
#endif
