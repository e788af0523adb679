#include "debug/card_data_writes.h"

// The trace cannot be armed yet.
extern "C" void card_data_writes_check(uint32_t, uint32_t, uint32_t) {}
