#pragma once
/* The clock's side of a machine load. */

#ifdef __cplusplus
extern "C" {
#endif

/* The devices stand at the clock as it is now (a load set both): the next catch-up starts from
   here and asks every device where its next event lies. */
void psx_devices_synced_to_now(void);

#ifdef __cplusplus
}
#endif
