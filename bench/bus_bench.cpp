// A RAM word read through the CPU record's read_word beside a plain load from the same array.
// Both walk one random cycle of word offsets, each read giving the next offset, so neither can
// be vectorised or run ahead: the difference is the bus's own cost per access. Word stores the
// same way beside plain stores: the store path also runs the game workarounds' checks and the
// code-coherence note.
#include "bench/ratio.h"
#include "core/cpu/cpu_state.h"
#include "core/machine_reset.h"
#include "core/memory.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kWords = 4096; // 16 KiB of RAM: stays in the first-level cache
constexpr int kReadsPerIteration = 1024;

void prepare_chain() {
    std::vector<uint32_t> order(kWords);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin() + 1, order.end(), std::mt19937(11));
    for (uint32_t i = 0; i < kWords; ++i) {
        uint32_t next = order[(i + 1) % kWords] * 4;
        std::memcpy(ram + order[i] * 4, &next, 4);
    }
}

void BM_bus_read_word(benchmark::State& state) {
    prepare_chain();
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    CPUState* c = &cpu;
    benchmark::DoNotOptimize(c); // keep the call indirect, as generated code makes it
    uint32_t off = 0;
    for (auto _ : state) {
        for (int i = 0; i < kReadsPerIteration; ++i)
            off = c->read_word(0x80000000u | off);
        benchmark::DoNotOptimize(off);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kReadsPerIteration);
}

void BM_plain_ram_load(benchmark::State& state) {
    prepare_chain();
    const uint8_t* base = ram;
    benchmark::DoNotOptimize(base);
    uint32_t off = 0;
    for (auto _ : state) {
        for (int i = 0; i < kReadsPerIteration; ++i)
            std::memcpy(&off, base + off, 4);
        benchmark::DoNotOptimize(off);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kReadsPerIteration);
}

// Word offsets from a fixed pseudo-random walk over 16 KiB of game RAM (outside the kernel area,
// whose stores mark pages for the interpreter).
constexpr uint32_t kStoreBase = 0x100000;
inline uint32_t next_store_offset(uint32_t off) {
    return (off * 1103515245u + 12345u) & ((kWords - 1) * 4);
}

void BM_bus_write_word(benchmark::State& state) {
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    CPUState* c = &cpu;
    benchmark::DoNotOptimize(c);
    uint32_t off = 0;
    for (auto _ : state) {
        for (int i = 0; i < kReadsPerIteration; ++i) {
            c->write_word(0x80000000u | (kStoreBase + off), off);
            off = next_store_offset(off);
        }
        benchmark::DoNotOptimize(off);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kReadsPerIteration);
}

void BM_plain_ram_store(benchmark::State& state) {
    uint8_t* base = ram + kStoreBase;
    benchmark::DoNotOptimize(base);
    uint32_t off = 0;
    for (auto _ : state) {
        for (int i = 0; i < kReadsPerIteration; ++i) {
            std::memcpy(base + off, &off, 4);
            benchmark::ClobberMemory();
            off = next_store_offset(off);
        }
        benchmark::DoNotOptimize(off);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kReadsPerIteration);
}

// Device register accesses through the same calls: the I/O path (device sync, access count,
// routing, the trace points) on top of the bus. I_MASK is read and written with the value it
// holds, so nothing raises an interrupt; callgrind's count inside mmio_read32 and mmio_write32
// shows what the I/O path pays per access.
constexpr uint32_t kIMask = 0x1F801074;

// The machine at power-on, its CPU record reached through a pointer as generated code reaches it.
CPUState* machine_at_power_on(CPUState& cpu) {
    psx_machine_reset();
    psx_cpu_state_init(&cpu);
    CPUState* c = &cpu;
    benchmark::DoNotOptimize(c);
    return c;
}

void BM_bus_read_io(benchmark::State& state) {
    CPUState cpu;
    CPUState* c = machine_at_power_on(cpu);
    uint32_t v = 0;
    for (auto _ : state) {
        for (int i = 0; i < kReadsPerIteration; ++i)
            v += c->read_word(kIMask);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kReadsPerIteration);
}

void BM_bus_write_io(benchmark::State& state) {
    CPUState cpu;
    CPUState* c = machine_at_power_on(cpu);
    const uint32_t held = c->read_word(kIMask);
    for (auto _ : state) {
        for (int i = 0; i < kReadsPerIteration; ++i)
            c->write_word(kIMask, held);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kReadsPerIteration);
}

} // namespace

BENCHMARK(BM_bus_read_io);
BENCHMARK(BM_bus_write_io);
CORVANE_BENCH_RATIO("BM_bus_read_io", "BM_bus_read_word");
BENCHMARK(BM_bus_read_word);
BENCHMARK(BM_plain_ram_load);
CORVANE_BENCH_RATIO("BM_bus_read_word", "BM_plain_ram_load");
BENCHMARK(BM_bus_write_word);
BENCHMARK(BM_plain_ram_store);
CORVANE_BENCH_RATIO("BM_bus_write_word", "BM_plain_ram_store");
