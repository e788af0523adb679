#pragma once
/* Netplay entry points (empty in this build). */

#ifdef __cplusplus
extern "C" {
#endif

/* 1 while a netplay session runs; never in this build. */
int psx_netplay_active(void);

#ifdef __cplusplus
}
#endif
