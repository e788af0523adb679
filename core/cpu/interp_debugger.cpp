#include "core/cpu/interp_debugger.h"

// The interface exists so that a debugger front end can be written against it; until one is,
// nothing steps, stops or records here.
extern "C" {

int interp_init(void) {
    return 0;
}
int interp_step(CPUState*) {
    return 0;
}
int interp_run(CPUState*, uint32_t) {
    return 0;
}
int interp_hit_breakpoint(uint32_t) {
    return 0;
}
uint32_t interp_break_add(uint32_t) {
    return PSX_INTERP_NO_BREAKPOINT;
}
int interp_break_remove(uint32_t) {
    return 0;
}
int interp_break_clear_all(void) {
    return 0;
}
int interp_trace_enable(int) {
    return 0;
}
uint32_t interp_trace_count(void) {
    return 0;
}
int interp_trace_get(uint32_t, uint32_t*, uint32_t*) {
    return 0;
}

} // extern "C"
