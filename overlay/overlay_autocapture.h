#pragma once
/* Autocapture: once per vertical blank, decides whether enough code is interpreted to be worth
   capturing and compiling, snapshots RAM when it is, has a writer thread commit the capture and
   then asks the code provider to compile it. */
#include "overlay/code_provider.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void overlay_autocapture_tick(void);
void overlay_autocapture_set_enabled(int flag);
void overlay_autocapture_get_status(int* enabled, uint32_t* triggers, uint64_t* last_delta);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile);
const char* overlay_autocapture_gate_name(void);
uint64_t overlay_autocapture_ms_since_sample(void);
void overlay_autocapture_get_gates(int* game_started, int* write_state, int* write_job_pending,
                                   uint32_t* write_attempts, int* provider_pending,
                                   uint32_t* provider_attempts);
void autocap_provider_request_try(const OverlayCodeProvider* provider, uint64_t frame);
void overlay_autocapture_shutdown(void);
void overlay_capture_wait_pending(void);

/* Tests: the millisecond clock (null restores the host's), the provider asked (null restores
   the active one), and the state back to its start. */
void overlay_autocapture_set_clock(uint64_t (*now_ms)(void));
void overlay_autocapture_set_provider(const OverlayCodeProvider* provider);
void overlay_autocapture_reset(void);
/* The write state: 0 idle, 1 writing, 2 written and waiting to be joined. */
int overlay_autocapture_write_state(void);
/* The hash awaiting its compile request, 0 when none. */
uint64_t overlay_autocapture_pending_sig(void);

#ifdef __cplusplus
}
#endif
