/*
 * Builds a trace stamp from the cycle count, last recorded store PC and dispatcher's current
 * function.
 */
#include "core/trace_stamp_now.h"

#include "core/cpu/cycle_clock.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/generated_contract.h"

extern "C" TraceStamp psx_trace_stamp_now(void) {
    return TraceStamp{psx_get_cycle_count(), g_debug_last_store_pc,
                      psx_dispatcher()->current_func_addr};
}
