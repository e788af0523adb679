#pragma once
/* The launcher's gamepads: once per frame the list of connected pads, which opens new ones,
 * closes vanished ones and reads gyroscopes when motion input is wanted; the capture code asks
 * whether a pad is at rest and which buttons it holds. Main thread only. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherPadInfo {
    uint32_t instance_id;
    char name[64];
    char guid[40];
    int has_gyro;
    float gyro;
} LauncherPadInfo;

extern LauncherPadInfo g_pads[8];

int launcher_input_poll(LauncherPadInfo* pads, int max, int want_gyro);
int launcher_input_gamepad_at_rest(int instance_id);
uint32_t launcher_input_gamepad_button_mask(int instance_id);
void launcher_input_shutdown(void);

#ifdef __cplusplus
}
#endif
