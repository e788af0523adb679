// The always-on diagnostic hooks on the hot paths: an event-ring record (interrupt and DMA
// paths), a latency stamp (once per present stage) and the store hooks of the parity trace and
// the card-data watch while disarmed (every guest store). Each is set beside a plain relaxed
// store to a global, the least any hook could cost.
#include "core/fntrace.h"
#include "core/trace_stamp_now.h"
#include "bench/ratio.h"
#include "trace/card_data_writes.h"
#include "core/event_record.h"
#include "trace/latency_ring.h"
#include "trace/parity_trace.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <ctime>

namespace {

uint32_t g_sink;

void BM_diag_reference_store(benchmark::State& state) {
    uint32_t i = 0;
    for (auto _ : state) {
        __atomic_store_n(&g_sink, ++i, __ATOMIC_RELAXED);
        benchmark::ClobberMemory();
    }
}

// The host clock read a latency stamp is made of: the stamp should cost little more.
void BM_diag_clock_read(benchmark::State& state) {
    for (auto _ : state) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        benchmark::DoNotOptimize(ts);
    }
}

void BM_diag_event_ring_record(benchmark::State& state) {
    event_ring_clear();
    uint32_t i = 0;
    for (auto _ : state)
        event_ring_record_aux(EVENT_RING_DMA_KICK, 2, ++i);
    benchmark::DoNotOptimize(event_ring_total());
}

void BM_diag_latency_mark(benchmark::State& state) {
    latency_ring_reset();
    latency_ring_frame_begin();
    for (auto _ : state)
        latency_ring_mark(LATENCY_MARK_SWAP_BEGIN);
}

void BM_diag_store_hooks_disarmed(benchmark::State& state) {
    parity_trace_arm(0);
    card_data_writes_reset();
    uint32_t off = 0;
    for (auto _ : state) {
        off = (off + 4) & 0x1FFFFC;
        // As the bus makes them: the flag tests, and the clock read only while armed.
        if (g_parity_trace_armed)
            parity_trace_note_write(off, 4, 0x80010000, parity_host_cycle(), parity_host_frame());
        int noted = 0;
        if (g_card_data_writes_armed)
            noted = card_data_writes_check(off, off, 4, psx_trace_stamp_now());
        benchmark::DoNotOptimize(noted);
    }
}

} // namespace

BENCHMARK(BM_diag_reference_store);
BENCHMARK(BM_diag_clock_read);
BENCHMARK(BM_diag_event_ring_record);
BENCHMARK(BM_diag_latency_mark);
BENCHMARK(BM_diag_store_hooks_disarmed);
CORVANE_BENCH_RATIO("BM_diag_event_ring_record", "BM_diag_reference_store");
CORVANE_BENCH_RATIO("BM_diag_latency_mark", "BM_diag_clock_read");
CORVANE_BENCH_RATIO("BM_diag_store_hooks_disarmed", "BM_diag_reference_store");
