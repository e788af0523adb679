#pragma once
/* The machine's stamp for a trace record made now. */
#include "trace/trace_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

TraceStamp psx_trace_stamp_now(void);

#ifdef __cplusplus
}
#endif
