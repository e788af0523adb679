#pragma once
/* The trusted plugins built into the program, all activation plugins registered before main:
 * "psx.fast-loading", "psx.cd-speed", "psx.pgxp", "psx.bezel", and the features the frontend
 * leaves to mods: "psx.widescreen", "psx.frame-rate", "psx.frame-interpolation", "psx.fmv-skip"
 * and "psx.controller-mode". An option-reading plugin reads the package "psx.enhancement."
 * followed by its name, and the feature of that name. */

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when every plugin of the group was registered by this call. */
int psx_register_builtin_speed_plugins(void);
int psx_register_builtin_pgxp_plugin(void);
int psx_register_builtin_bezel_plugin(void);
/* "psx.widescreen": the option "aspect" ("N:D", default 16:9) as a fixed display aspect, or as
 * the widest of the adaptive view when the switch "adaptive" is on. */
int psx_register_builtin_widescreen_plugin(void);
/* "psx.frame-rate": "fps" (default 60) or the switch "uncapped" as the guest's frame rate, and
 * "smooth_60fps" when given; "psx.frame-interpolation": "fps" (default 0, the display's
 * refresh) and "blend" (0 or 1); "psx.fmv-skip": movie auto-skip on; "psx.controller-mode":
 * "player1" and "player2" as "hybrid", "analog" or "digital" when given. */
int psx_register_builtin_presentation_plugins(void);
/* How many groups registered at start-up; referring to it links the plugins in. */
int mod_builtin_plugins_linked(void);

#ifdef __cplusplus
}
#endif
