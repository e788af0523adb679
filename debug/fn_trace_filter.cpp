/*
 * Keeps the function trace's one address filter, which callers read and change through the shared
 * pointer, and parses its text form. The environment replaces it only when the whole text is
 * accepted.
 */
#include "debug/fn_trace_filter.h"

#include "config/env_switch.h"
#include "debug/debug_command_helpers.h"

#include <cstdlib>

namespace {

FnTraceFilter s_filter = {0, 0xFFFFFFFFu, 0};

void skip_blanks(const char** p) {
    while (**p == ' ' || **p == '\t')
        ++*p;
}

} // namespace

extern "C" FnTraceFilter* fn_trace_filter(void) {
    return &s_filter;
}

extern "C" int fn_trace_filter_parse(const char* text, uint32_t* lo, uint32_t* hi) {
    if (!text) return 0;
    const char* p = text;
    skip_blanks(&p);
    uint32_t a = 0, b = 0;
    if (!debug_read_u32(&p, &a)) return 0;
    skip_blanks(&p);
    if (*p != ',' && *p != '-' && *p != ':' && *p != ';') return 0;
    ++p;
    skip_blanks(&p);
    if (!debug_read_u32(&p, &b)) return 0;
    skip_blanks(&p);
    // Trailing text refuses the range, and so do equal or reversed bounds such as 5,5 or 9,5; the
    // outputs are then left untouched.
    if (*p || b <= a) return 0;
    *lo = a;
    *hi = b;
    return 1;
}

extern "C" void fn_trace_filter_from_env(void) {
    s_filter = {0, 0xFFFFFFFFu, 0};
    uint32_t lo = 0, hi = 0;
    if (fn_trace_filter_parse(psx_env_live("PSX_FN_FILTER"), &lo, &hi)) s_filter = {lo, hi, 1};
}
