#include "trace/trace_hooks.h"

extern "C" {

int32_t g_ram_read_watch_active = 0;

} // extern "C"
