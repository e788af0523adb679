#pragma once
/* When a record was made, as the machine's caller knows it: the guest cycle, the pc of the last
   guest store and the guest function that began last. The recorders keep it as given. */
#include <stdint.h>

typedef struct TraceStamp {
    uint64_t cycle;
    uint32_t store_pc;
    uint32_t func;
} TraceStamp;
