#pragma once
/* Aspect-cone cull sites: an object the game culls by its view cone is kept while it lies in the
 * cone widened to the wide screen, with per-object hysteresis and a guard on full object queues. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AspectConeSite {
    uint32_t address;  /* masked with 0x1FFFFFFF */
    uint32_t expected; /* the SLT or SLTI word */
    int32_t cosine;    /* Q10 threshold, 1..1023 */
    uint8_t object_reg, x_reg, y_reg, z_reg;
    uint8_t queue_guard;
    uint64_t calls, identity, vanilla_keep, visible_keep, guard_keep, hysteresis_keep,
        outside_reject, queue_reject;
} AspectConeSite;

/* The new SLT result for an object at (x, y, z) relative to the camera. */
int32_t psx_ws_aspect_cone_result(uint32_t site, int32_t plain, uint32_t object, int32_t x,
                                  int32_t y, int32_t z);
int psx_ws_aspect_cone_contains(double px, double py, double pz, double fx, double fy, double fz,
                                int32_t cosine, int32_t widen);
/* The interpreter's entry: gpr is the register file; word 0 matches any instruction. */
int psx_ws_aspect_cone_site(const uint32_t* gpr, uint32_t address, uint32_t word, int32_t plain,
                            int32_t* out);
uint32_t gpu_ws_aspect_cone_site_count(void);
/* Address | 0x80000000, one word left untouched, then the site's eight counters. */
int gpu_ws_get_aspect_cone_site_debug(uint32_t address, uint32_t* out);

/* The cone's latch (the last frame was wide) and what it decided, for the debug server. */
typedef struct WsAspectCone {
    uint8_t wide_latched;
    uint64_t calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep,
        outside_reject, queue_reject;
    uint32_t queue_highwater[3];
} WsAspectCone;
WsAspectCone* ws_aspect_cone(void);

#ifdef __cplusplus
}
#endif
