#pragma once
/* Widescreen layer hooks around a GPU linked-list DMA: the walk's start and end, each node as it
   is sent, and the prepass that may reshape UI primitives before any of them reaches the GPU. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_ws_begin_linked_list(void);
void gpu_ws_prepass_linked_list(uint32_t list_address);
void gpu_set_gp0_linked_list_node(uint32_t node_address, uint32_t word_count);
void gpu_ws_end_linked_list(void);

#ifdef __cplusplus
}
#endif
