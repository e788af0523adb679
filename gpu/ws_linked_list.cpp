#include "gpu/ws_linked_list.h"

// The widescreen layer does not exist yet: lists pass through unchanged.
extern "C" {

void gpu_ws_begin_linked_list(void) {}
void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) {}
void gpu_ws_end_linked_list(void) {}

} // extern "C"
