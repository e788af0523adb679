#pragma once
/* The trusted plugins built into the program: "psx.fast-loading", "psx.cd-speed", "psx.pgxp" and
 * "psx.bezel", all activation plugins, registered before main. */

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when every plugin of the group was registered by this call. */
int psx_register_builtin_speed_plugins(void);
int psx_register_builtin_pgxp_plugin(void);
int psx_register_builtin_bezel_plugin(void);
/* How many groups registered at start-up; referring to it links the plugins in. */
int mod_builtin_plugins_linked(void);

#ifdef __cplusplus
}
#endif
