#pragma once
/* Memory-card data trace: stores of the byte the card delivered last. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void card_data_writes_check(uint32_t ram_offset, uint32_t value, uint32_t width);

#ifdef __cplusplus
}
#endif
