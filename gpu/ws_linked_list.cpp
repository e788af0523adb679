#include "gpu/ws_linked_list.h"

#include "gpu/gpu_captures.h"

// Lists pass through unchanged until the widescreen layer reshapes them; the walk keeps the
// ordering-table rank that GP0 diagnostics record with each packet: empty nodes separate the
// ranks, so packets after the same empty node share one.
extern "C" {

void gpu_ws_begin_linked_list(void) {
    gp0_ot_rank_outside();
}

void gpu_set_gp0_linked_list_node(uint32_t, uint32_t word_count) {
    if (word_count == 0) gp0_ot_rank_next();
}

void gpu_ws_end_linked_list(void) {
    gp0_ot_rank_outside();
}

} // extern "C"
