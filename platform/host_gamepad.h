#pragma once
/* The host's gamepads. A device is found by its index in the host's list of connected devices
 * (0 .. host_gamepad_device_count() - 1, an order that changes as pads come and go) and, once
 * opened, is a handle that stays valid until closed. Buttons and axes are numbered as the host's
 * game-controller layer numbers them (a, b, x, y, back, guide, start, sticks, shoulders, d-pad up,
 * down, left, right, ...; axes left x, left y, right x, right y, triggers): the binding files
 * store those numbers. Main thread only. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostGamepad HostGamepad;

enum {
    kHostPadButtonCount = 21, /* buttons the game-controller layer names */
    kHostPadAxisCount = 6,
    kHostPadGuidSize = 33 /* 32 hexadecimal digits and the terminator */
};

/* Connected devices, and what each one is before it is opened. */
int host_gamepad_device_count(void);
/* Non-zero when device `index` has a game-controller mapping (else it is a bare joystick). */
int host_gamepad_device_is_gamepad(int index);
int32_t host_gamepad_device_instance(int index);
/* The device's name as the host reports it, or null. */
const char* host_gamepad_device_name(int index);
/* The device's GUID as the host prints it (lower case) into `out`. */
void host_gamepad_device_guid(int index, char* out, size_t size);

/* Opens device `index` (null when it cannot be opened). Opening an open pad again hands back
 * the same handle, and each open needs its close. */
HostGamepad* host_gamepad_open(int index);
/* The pad already open for an instance id, or null; no open is added. */
HostGamepad* host_gamepad_from_instance(int32_t instance_id);
void host_gamepad_close(HostGamepad* pad);
/* The instance id (negative when unknown), name (or null) and GUID text of an open pad. */
int32_t host_gamepad_instance(HostGamepad* pad);
const char* host_gamepad_name(HostGamepad* pad);
void host_gamepad_guid(HostGamepad* pad, char* out, size_t size);

/* Button `button` held (0 for a number outside the layer's range); axis value -32768..32767
 * (0 outside the range). */
int host_gamepad_button(HostGamepad* pad, int button);
int32_t host_gamepad_axis(HostGamepad* pad, int axis);
/* Motor strengths for `duration_ms` (0, 0, 0 stops them): 0, or non-zero when the pad refuses
 * (host_last_error says why). */
int host_gamepad_rumble(HostGamepad* pad, uint16_t low, uint16_t high, uint32_t duration_ms);
/* The gyroscope: switched on or off (0 on success), and its three rates read (0 on success). */
int host_gamepad_has_gyro(HostGamepad* pad);
int host_gamepad_set_gyro(HostGamepad* pad, int on);
int host_gamepad_read_gyro(HostGamepad* pad, float out[3]);

/* A button's or axis's number from its game-controller name ("a", "leftshoulder", "lefty",
 * ...), -1 when the name is not one; the name of a number, or null outside the range. */
int host_gamepad_button_from_name(const char* name);
int host_gamepad_axis_from_name(const char* name);
const char* host_gamepad_button_name(int button);
const char* host_gamepad_axis_name(int axis);

/* The text of the host layer's last failure. */
const char* host_last_error(void);

#ifdef __cplusplus
}
#endif
