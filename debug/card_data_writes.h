#pragma once
/* Memory-card data trace: stores of the byte the card delivered last. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void card_data_writes_check(uint32_t ram_offset, uint32_t value, uint32_t width);
/* The guest read a card data byte from JOY_DATA: arms the watch for its stores. */
void card_data_writes_arm(uint8_t byte, uint32_t card_state, uint32_t data_index, uint32_t slot);
/* A completed card read, for the card-read log. */
void card_read_summary_record(uint32_t slot, uint8_t cmd, uint16_t sector, uint8_t checksum,
                              uint32_t data_index, const uint8_t* frame128);

#ifdef __cplusplus
}
#endif
