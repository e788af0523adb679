#pragma once
/* The trusted plugins built into the program: "psx.fast-loading", "psx.cd-speed", "psx.pgxp",
 * "psx.bezel" and "psx.widescreen", all activation plugins, registered before main. */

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
/* How many groups registered at start-up; referring to it links the plugins in. */
int mod_builtin_plugins_linked(void);

#ifdef __cplusplus
}
#endif
