#pragma once
// The slot store's process-wide state: configuration, queued requests, result flags and the
// status the debug server reads. savestate_reset() puts it back to these values.
#include <stddef.h>
#include <stdint.h>

struct SavestateStore {
    int configured = 0;
    uint32_t bios_checksum = 0, entry_pc = 0, openbios_wordsum = 0;
    char root[512] = {};
    char token[32] = {};
    char dir[512] = {};

    int save_pending = -1, load_pending = -1;
    int save_defer_slot = -1;
    double save_defer_t0 = 0;
    int save_failed = 0, load_failed = 0, load_completed = 0;
    uint32_t last_save_pc = 0;
    uint8_t* load_blob = nullptr;
    size_t load_blob_len = 0;

    uint32_t status_generation = 0;
    int status_pending = 0, status_last_ok = 0, status_last_is_load = 0, status_last_slot = -1;
};

extern SavestateStore g_savestate_store;
