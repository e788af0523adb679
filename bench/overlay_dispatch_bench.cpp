// A validated native overlay dispatch beside a static-table dispatch of the same empty function
// and beside the interpreter running the function's guest code.
#include "bench/ratio.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/memory.h"
#include "overlay/overlay_loader_state.h"
#include "overlay/overlay_native.h"
#include "overlay/overlay_native_state.h"

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

constexpr uint32_t kEntry = 0x80100500u;
constexpr uint32_t kRet = 0x80000F00u;
// addiu v0, zero, 5; jr ra; nop
constexpr uint32_t kCode[] = {0x24020005u, 0x03E00008u, 0x00000000u};

// What a compiled build of that code does.
void leaf(CPUState* cpu) {
    cpu->gpr[2] = 5;
    cpu->pc = cpu->gpr[31];
}

// The leaf in RAM, registered as the loader's one candidate.
void install() {
    static bool done = false;
    if (done) return;
    done = true;
    overlay_loader_reset();
    std::memcpy(ram + (kEntry & PSX_RAM_MASK), kCode, sizeof kCode);
    OverlayManifestEntry e{};
    e.entry = kEntry;
    e.valid = 1;
    e.range_count = 1;
    e.range_start[0] = kEntry;
    e.range_len[0] = sizeof kCode;
    const uint32_t p = kEntry & PSX_RAM_MASK;
    e.crc = overlay_ranges_crc(&p, &e.range_len[0], 1);
    cand_register(p, leaf, &e, 0, 1);
    s_active = 1;
}

void BM_overlay_native_dispatch(benchmark::State& state) {
    install();
    CPUState cpu{};
    cpu.gpr[31] = kRet;
    for (auto _ : state) {
        cpu.pc = 0;
        benchmark::DoNotOptimize(overlay_loader_dispatch(&cpu, kEntry));
    }
    if (cpu.gpr[2] != 5) state.SkipWithError("the candidate did not run");
}

// The static table's build of it returns with `pc` 0, which ends that dispatch.
void leaf_static(CPUState* cpu) {
    cpu->gpr[2] = 5;
}

// The same function as a row of a compiled unit's table (keyed in ROM, where no RAM-code check
// comes first).
void BM_overlay_static_dispatch(benchmark::State& state) {
    static const PsxDispatchEntry rows[] = {{0x1FC00000u, leaf_static}};
    const PsxDispatchUnit unit = {rows, 1, 0, 0, 0, 0, 0, 0, 1, 0};
    CPUState cpu{};
    cpu.gpr[31] = kRet;
    for (auto _ : state) {
        cpu.pc = 0;
        psx_dispatch_impl(&unit, &cpu, 0xBFC00000u, 0);
    }
    benchmark::DoNotOptimize(cpu.gpr[2]);
}

void BM_overlay_interpreted(benchmark::State& state) {
    install();
    overlay_loader_set_native_exec(0);
    psx_cycles_reset_for_boot();
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    psx_machine_attach_cpu(&cpu);
    for (auto _ : state) {
        cpu.gpr[31] = kRet;
        cpu.pc = 0;
        benchmark::DoNotOptimize(dirty_ram_dispatch(&cpu, kEntry, kRet));
    }
    if (cpu.gpr[2] != 5) state.SkipWithError("the interpreter did not run the code");
    psx_machine_attach_cpu(nullptr);
    overlay_loader_set_native_exec(1);
}

} // namespace

BENCHMARK(BM_overlay_native_dispatch);
BENCHMARK(BM_overlay_static_dispatch);
BENCHMARK(BM_overlay_interpreted);
CORVANE_BENCH_RATIO("BM_overlay_native_dispatch", "BM_overlay_static_dispatch");
CORVANE_BENCH_RATIO("BM_overlay_native_dispatch", "BM_overlay_interpreted");
