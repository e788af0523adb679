// The large test ROM booted from its reset vector through the unit the generator made of it with
// no seeds: switches through jump tables, arrays of code pointers, callbacks handed as arguments
// and a branch over data, each built at -O2 and -Os and run from RAM. With kernel bless refusing
// every RAM routine the same code runs in the interpreter, and must end in the same RAM,
// registers and cycle count. The results are checked against the same C built for the host.
#include "core/bios_module.h"
#include "core/cpu_state.h"
#include "core/cycle_clock.h"
#include "core/dirty_ram_interp.h"
#include "core/icache.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "core/util/env_switch.h"
#include "machine_reset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" const PsxBiosBackend BigBIOS_psx_bios_backend;

// shapes.c built for the host, and the host's own form of the ROM's assembly routine: the value
// after the branch plus the two words of its constant pool.
extern "C" uint32_t host_shapes_main(void);
extern "C" uint32_t host_shapes_results[16];
extern "C" uint32_t literal_sum(uint32_t x) {
    return x + 0x12345678u + 0x2Au;
}

namespace {

// Where bigbios.ld places the results of the -O2 build, the -Os build and the reset code.
constexpr uint32_t kResultsO2 = 0x18000, kResultsOs = 0x18040, kResultsReset = 0x18080;

struct BootResult {
    std::vector<uint8_t> ram;
    CPUState cpu{};
    uint64_t cycles = 0;
    uint64_t native_hits = 0;
    uint64_t interpreted = 0; // instructions the interpreter ran
};

uint32_t word(const std::vector<uint8_t>& ram, uint32_t address) {
    uint32_t w;
    std::memcpy(&w, ram.data() + (address & 0x1FFFFF), 4);
    return w;
}

BootResult boot(const char* kernel_bless) {
    setenv("PSX_KERNEL_BLESS", kernel_bless, 1);
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "1", 1);
    psx_env_reset_cache();
    memory_init((std::string(CORVANE_GUEST_DIR) + "/bigbios.bin").c_str());
    reset_clock_and_devices();
    psx_icache_reset(); // every boot starts cold, whichever ran before
    psx_kernel_bless_reset_for_boot();
    psx_scheduler_reset();
    BootResult r;
    psx_cpu_state_init(&r.cpu);
    psx_machine_attach_cpu(&r.cpu);
    EXPECT_EQ(psx_bios_activate(&BigBIOS_psx_bios_backend), 1);
    r.cpu.pc = 0xBFC00000;
    KernelBlessStats before{};
    psx_kernel_bless_stats(&before);
    const uint64_t insns_before = g_dirty_ram_insns_run;
    psx_scheduler_run(&r.cpu);
    psx_machine_attach_cpu(nullptr);
    r.cycles = psx_get_cycle_count();
    r.ram.assign(ram, ram + PSX_RAM_SIZE);
    KernelBlessStats after{};
    psx_kernel_bless_stats(&after);
    r.native_hits = after.native_hits - before.native_hits;
    r.interpreted = g_dirty_ram_insns_run - insns_before;
    unsetenv("PSX_KERNEL_BLESS");
    unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    psx_env_reset_cache();
    psx_bios_active = nullptr;
    return r;
}

TEST(BigBiosBoot, ShapesGiveTheHostResultsNativelyAndInterpreted) {
    const uint32_t expected = host_shapes_main();
    for (const char* bless : {"1", "0"}) {
        SCOPED_TRACE(bless);
        const BootResult r = boot(bless);
        for (uint32_t base : {kResultsO2, kResultsOs}) {
            SCOPED_TRACE(base);
            for (uint32_t i = 0; i < 9; i++)
                EXPECT_EQ(word(r.ram, base + 4 * i), host_shapes_results[i]) << "result " << i;
        }
        EXPECT_EQ(word(r.ram, kResultsReset), expected) << "-O2";
        EXPECT_EQ(word(r.ram, kResultsReset + 4), expected) << "-Os";
        EXPECT_NE(word(r.ram, kResultsReset + 8), 0u) << "the chains of ROM functions ran";
    }
}

TEST(BigBiosBoot, InterpretedRunEndsInTheSameRamRegistersAndCycles) {
    const BootResult native = boot("1");
    const BootResult interpreted = boot("0");
    EXPECT_GT(native.native_hits, 0u);
    EXPECT_EQ(native.interpreted, 0u);
    EXPECT_EQ(interpreted.native_hits, 0u);
    EXPECT_GT(interpreted.interpreted, 1000u);
    EXPECT_TRUE(native.ram == interpreted.ram);
    EXPECT_EQ(0, std::memcmp(native.cpu.gpr, interpreted.cpu.gpr, sizeof native.cpu.gpr));
    EXPECT_EQ(native.cpu.hi, interpreted.cpu.hi);
    EXPECT_EQ(native.cpu.lo, interpreted.cpu.lo);
    EXPECT_EQ(native.cycles, interpreted.cycles);
}

} // namespace
