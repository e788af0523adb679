/*
 * Gives the card data trace and the card-read log empty bodies, so calls to them record nothing.
 */
#include "debug/card_data_writes.h"

// The trace cannot be armed yet.
extern "C" void card_data_writes_check(uint32_t, uint32_t, uint32_t) {}
extern "C" void card_data_writes_arm(uint8_t, uint32_t, uint32_t, uint32_t) {}
extern "C" void card_read_summary_record(uint32_t, uint8_t, uint16_t, uint8_t, uint32_t,
                                         const uint8_t*) {}
