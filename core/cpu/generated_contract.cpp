#include "core/cpu/generated_contract.h"

extern "C" {

uint32_t g_psx_last_fn_entry = 0;
uint32_t g_debug_last_store_pc = 0;

} // extern "C"
