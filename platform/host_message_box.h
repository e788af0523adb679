#pragma once
/* A warning box of the host's own, over no window. Main thread only. */

#ifdef __cplusplus
extern "C" {
#endif

/* Shows the box and waits for its button: 0 when it was shown, else non-zero (no display). */
int host_show_warning_box(const char* title, const char* text);

#ifdef __cplusplus
}
#endif
