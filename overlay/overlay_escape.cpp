#include "overlay/overlay_escape.h"

extern "C" {

int g_call_unit_depth = 0;

} // extern "C"
