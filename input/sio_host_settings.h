#pragma once
/* Pad behaviour the game's project file and the player's settings choose at start-up. */

#ifdef __cplusplus
extern "C" {
#endif

/* The port the multitap sits on: 1 for port 2, 0 for port 1. */
void sio_set_multitap_port(int port2);
/* Pads behind the multitap may keep analog mode. */
void sio_set_multitap_analog(int on);
/* The legacy pad-configuration behaviour (leaves any configuration mode). */
void sio_set_legacy_cfg(int on);

#ifdef __cplusplus
}
#endif
