#pragma once
// The rollback self-check's process-wide state, shared by its phase machine (selfcheck.cpp) and
// its pad side (selfcheck_pads.cpp). Main thread only.
#include "core/cpu/cpu_state.h"
#include "state/selfcheck_frame.h"

#include <cstddef>
#include <cstdint>

enum SelfcheckPhase {
    SC_OFF = 0,
    SC_IDLE = 1,      // waiting for the next window
    SC_ARMED = 2,     // waiting for a place to take the snapshot
    SC_RECORDING = 3, // recording the window's frames
    SC_LOAD = 4,      // a load of the snapshot is pending
    SC_REPLAY = 5,    // re-simulating the window
};

enum { SELFCHECK_MAX_SPAN = 120, SELFCHECK_FIRST_WINDOW = 900 };

struct SelfcheckSettings {
    uint32_t interval = 600;
    uint32_t span = 32;
    int fault = 0;
    uint32_t prime = 1;
    int mash = 0;
    uint32_t mash_rate = 75;
    uint32_t mash_seed = 12648430;
};

struct SelfcheckMash {
    uint32_t rng = 1;
    uint16_t word = 0xFFFF; // active low: nothing pressed
    uint32_t hold_left = 0;
    int64_t latched_boundary = -1;
    uint32_t edges = 0;
};

struct SelfcheckState {
    SelfcheckSettings cfg;
    int phase = SC_OFF;
    uint32_t boundary = 0, next_window = SELFCHECK_FIRST_WINDOW, window_no = 0, arm_deadline = 0;
    CPUState* cpu = nullptr;
    uint32_t bios_checksum = 0, entry_pc = 0;

    uint8_t* blob = nullptr;
    size_t blob_len = 0;
    uint32_t snap_boundary = 0, snap_csv = 0;
    uint64_t snap_host_frame = 0;

    SelfcheckPadRow staged[SELFCHECK_PAD_SLOTS] = {};
    SelfcheckFrame rec[SELFCHECK_MAX_SPAN] = {};
    uint32_t recorded = 0; // frames of the window recorded, in order from 0
    SelfcheckFrame r1[SELFCHECK_MAX_SPAN] = {};
    uint32_t r1_gpr[SELFCHECK_MAX_SPAN][32] = {};
    uint64_t r1_cyc[SELFCHECK_MAX_SPAN] = {};
    uint32_t r1_csv[SELFCHECK_MAX_SPAN] = {};
    uint32_t r1_pc[SELFCHECK_MAX_SPAN] = {};

    int pass = 0;
    uint32_t prime_left = 0;
    int warming = 0;
    uint32_t replay_idx = 0;
    int load_after_present = 0;

    uint32_t drift = 0, drift_first_idx = 0;
    char drift_parts[128] = {};
    uint32_t cold_mismatches = 0, cold_first_idx = 0;
    uint32_t mismatches = 0, first_bad_idx = 0;
    uint32_t windows_pass = 0, windows_fail = 0;

    int post_load_r1_valid = 0;
    SelfcheckFrame post_load_r1 = {};
    uint32_t post_load_r1_gpr[32] = {};
    uint32_t post_load_r1_pc = 0;
    uint64_t post_load_r1_cyc = 0, post_load_r1_host_frame = 0;

    SelfcheckMash mash;
};

extern SelfcheckState g_selfcheck;

// The pad side: the next mash word (advancing the generator once per frame) and the recorded
// rows written into the pads.
uint16_t sc_mash_next(SelfcheckMash* m, uint32_t rate, uint32_t boundary);
void sc_apply_rows(const SelfcheckPadRow rows[SELFCHECK_PAD_SLOTS]);

// The master switch, and the settings from their switches (defaults where unset or refused).
int sc_switch_on(void);
SelfcheckSettings sc_read_settings(void);
