// The interpreter's single-record block and flow logs (no writer records into them yet).
#include "core/dirty_ram_interp.h"

DirtyRamBlockLog g_dirty_ram_block_log;
uint64_t g_dirty_ram_block_log_seq = 0;
DirtyRamFlowLog g_dirty_ram_flow_log;
uint64_t g_dirty_ram_flow_log_seq = 0;
