#pragma once
/* The function trace's address filter: [lo, hi] and whether it is on. Off, 0 and 0xFFFFFFFF
   until set; the server's start reads PSX_FN_FILTER ("lo,hi", also with '-', ':' or ';'). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FnTraceFilter {
    uint32_t lo, hi;
    int active;
} FnTraceFilter;

FnTraceFilter* fn_trace_filter(void);
/* Off with the full range, then PSX_FN_FILTER when it holds two numbers with hi above lo. */
void fn_trace_filter_from_env(void);
/* Parses "lo<sep>hi"; 1 when both numbers read and hi > lo. */
int fn_trace_filter_parse(const char* text, uint32_t* lo, uint32_t* hi);

#ifdef __cplusplus
}
#endif
