/*
 * Both hooks are empty, so calling them has no effect.
 */
#include "debug/starvation.h"

extern "C" void starvation_watchdog_check(void) {}
extern "C" void starvation_ring_pc_sample(void) {}
