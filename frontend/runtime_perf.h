#pragma once
// Runtime performance diagnostics of the vertical-blank work (PSX_RUNTIME_PERF_DIAG): guest
// work and host phases timed on the performance counter, a cadence line on standard output every
// interval (PSX_RUNTIME_PERF_DIAG_MS), and one "[BENCH]" line over a window of frames
// (PSX_BENCH_WINDOW "start:end"). Nothing is read or timed while they are off.
#include <cstdint>

// Start of a frame's host work: first-use set-up, guest-work accounting, bench and cadence.
void runtime_perf_frame_begin(uint64_t frame);
// End of the frame's host work: the guest's work is timed from here to the next frame.
void runtime_perf_frame_end();
bool runtime_perf_enabled();
// Host phases timed elsewhere (the wall wait, the overlay capture tick, the code provider's
// poll), in counter ticks.
void runtime_perf_add_pacer(uint64_t ticks);
void runtime_perf_add_autocapture(uint64_t ticks);
void runtime_perf_add_provider_poll(uint64_t ticks);
// The counter the diagnostics read, for timing those phases.
uint64_t runtime_perf_now();

// The interval switch: base-10 milliseconds clamped to 250..600000; false for text that is not
// a whole number (the default 5000 is kept).
bool runtime_perf_parse_interval(const char* text, uint32_t* ms);
// The bench window "start:end": both base-10, start at least 1, end above start, nothing after.
bool runtime_perf_parse_bench(const char* text, uint64_t* start, uint64_t* end);

// The counter the diagnostics read (SDL's unless a test sets one; null restores it), and
// forgetting every state and the switches read (tests, a new session).
void runtime_perf_set_clock(uint64_t (*counter)(), uint64_t frequency);
void runtime_perf_reset();
