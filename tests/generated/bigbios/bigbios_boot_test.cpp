// The large test ROM booted from its reset vector through the unit the generator made of it with
// no seeds: switches through jump tables, arrays of code pointers, callbacks handed as arguments
// and a branch over data, each built at -O2 and -Os and run from RAM. With kernel bless refusing
// every RAM routine the same code runs in the interpreter, and must end in the same RAM,
// registers and cycle count. The results, and the LCG compute loop's, are checked against the
// same C built for the host. Calls of the LCG loop after the boot end alike natively and on both
// interpreter paths.
#include "tests/generated/bigbios/bigbios_machine.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/cpu/scheduler.h"
#include "config/env_switch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// shapes.c built for the host, and the host's own form of the ROM's assembly routine: the value
// after the branch plus the two words of its constant pool.
extern "C" uint32_t host_shapes_main(void);
extern "C" uint32_t host_shapes_results[16];
extern "C" int host_lcg_main(void);
extern "C" uint32_t literal_sum(uint32_t x) {
    return x + 0x12345678u + 0x2Au;
}

namespace {

// The host's LCG loop keeps its buffer as the ROM's does: its first run (the boot's) and the
// second (a call after the boot, which xors the same sequence back out).
struct HostLcg {
    uint32_t first, second;
};
HostLcg host_lcg() {
    static const HostLcg runs = [] {
        const uint32_t first = uint32_t(host_lcg_main());
        return HostLcg{first, uint32_t(host_lcg_main())};
    }();
    return runs;
}

struct BootResult {
    std::vector<uint8_t> ram;
    CPUState cpu{};
    uint64_t cycles = 0;
    uint64_t native_hits = 0;
    uint64_t interpreted = 0; // instructions the interpreter ran
    uint64_t stores = 0;      // guest stores since the reset
    uint32_t last_store_pc = 0;
};

uint32_t word(const std::vector<uint8_t>& ram, uint32_t address) {
    uint32_t w;
    std::memcpy(&w, ram.data() + (address & 0x1FFFFF), 4);
    return w;
}

BootResult boot(const char* kernel_bless) {
    setenv("PSX_KERNEL_BLESS", kernel_bless, 1);
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "1", 1);
    BootResult r;
    EXPECT_TRUE(bigbios_start(&r.cpu, bigbios_image_path(CORVANE_GUEST_DIR)));
    KernelBlessStats before{};
    psx_kernel_bless_stats(&before);
    const uint64_t insns_before = g_dirty_ram_insns_run;
    psx_scheduler_run(&r.cpu);
    psx_machine_attach_cpu(nullptr);
    r.cycles = psx_get_cycle_count();
    r.stores = g_guest_store_count;
    r.last_store_pc = g_debug_last_store_pc;
    r.ram.assign(ram, ram + PSX_RAM_SIZE);
    KernelBlessStats after{};
    psx_kernel_bless_stats(&after);
    r.native_hits = after.native_hits - before.native_hits;
    r.interpreted = g_dirty_ram_insns_run - insns_before;
    unsetenv("PSX_KERNEL_BLESS");
    unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    psx_env_reset_cache();
    psx_bios()->active = nullptr;
    return r;
}

TEST(BigBiosBoot, ShapesAndLcgLoopGiveTheHostResultsNativelyAndInterpreted) {
    const uint32_t expected = host_shapes_main();
    for (const char* bless : {"1", "0"}) {
        SCOPED_TRACE(bless);
        const BootResult r = boot(bless);
        for (uint32_t base : {kBigBiosResultsO2, kBigBiosResultsOs}) {
            SCOPED_TRACE(base);
            for (uint32_t i = 0; i < 10; i++)
                EXPECT_EQ(word(r.ram, base + 4 * i), host_shapes_results[i]) << "result " << i;
        }
        EXPECT_EQ(word(r.ram, kBigBiosResultsReset), expected) << "-O2";
        EXPECT_EQ(word(r.ram, kBigBiosResultsReset + 4), expected) << "-Os";
        EXPECT_NE(word(r.ram, kBigBiosResultsReset + 8), 0u) << "the chains of ROM functions ran";
        EXPECT_EQ(word(r.ram, kBigBiosLcgResult), host_lcg().first) << "LCG loop";
    }
}

// Same RAM, registers, cycle count and number of stores at the end of two runs (boots or calls).
template <class Run> void expect_same_end(const Run& a, const Run& b) {
    EXPECT_TRUE(a.ram == b.ram);
    EXPECT_EQ(0, std::memcmp(a.cpu.gpr, b.cpu.gpr, sizeof a.cpu.gpr));
    EXPECT_EQ(a.cpu.hi, b.cpu.hi);
    EXPECT_EQ(a.cpu.lo, b.cpu.lo);
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(a.stores, b.stores);
}

TEST(BigBiosBoot, InterpretedRunEndsInTheSameRamRegistersAndCycles) {
    const BootResult native = boot("1");
    const BootResult interpreted = boot("0");
    EXPECT_GT(native.native_hits, 0u);
    EXPECT_EQ(native.interpreted, 0u);
    EXPECT_EQ(interpreted.native_hits, 0u);
    EXPECT_GT(interpreted.interpreted, 1000u);
    expect_same_end(native, interpreted);
    EXPECT_EQ(native.last_store_pc, interpreted.last_store_pc);
}

// The keys of the functions the generator cut into pieces: each has a second piece,
// BigBIOS_func_<key>_p1, in one of the unit's parts.
std::vector<uint32_t> functions_in_pieces() {
    std::vector<uint32_t> keys;
    for (int n = 1; n <= CORVANE_BIGBIOS_UNIT_PARTS; ++n) {
        std::ifstream in(std::string(CORVANE_BIGBIOS_UNIT) + "_part" + std::to_string(n) + ".cpp");
        EXPECT_TRUE(in.good()) << "part " << n;
        std::string line;
        unsigned key = 0;
        char after = 0;
        while (std::getline(in, line))
            if (std::sscanf(line.c_str(), "static uint32_t BigBIOS_func_%8X_p1%c", &key, &after) ==
                    2 &&
                after == '(')
                keys.push_back(key);
    }
    return keys;
}

// Kernel routines longer than the unit's piece limit run as pieces behind a driver: the native
// boot dispatches them (kernel bless verifies each body before its first native run), and it
// ends in the RAM, registers and cycle count of the interpreted boot.
TEST(BigBiosBoot, RoutinesCutIntoPiecesRunNativelyAndEndAsInterpreted) {
    const std::vector<uint32_t> cut = functions_in_pieces();
    const PsxBiosBackend& unit = BigBIOS_psx_bios_backend;
    std::vector<uint32_t> bodies; // kernel-body rows of the routines cut into pieces
    for (uint32_t i = 0; i < unit.kernel_body_count; ++i)
        if (std::find(cut.begin(), cut.end(), unit.kernel_bodies[i].entry) != cut.end())
            bodies.push_back(i);
    ASSERT_GE(bodies.size(), 4u) << cut.size() << " functions in pieces";

    const BootResult native = boot("1");
    uint32_t ran = 0;
    for (uint32_t i : bodies)
        ran += psx_kernel_bless()->state[i] == PSX_KBLESS_VERIFIED;
    EXPECT_GE(ran, 4u) << "of " << bodies.size() << " routines in pieces ran natively";
    const BootResult interpreted = boot("0");
    EXPECT_EQ(interpreted.native_hits, 0u);
    expect_same_end(native, interpreted);
}

// The benchmark's comparison: one call of the LCG loop from the booted state through its native
// function, through the interpreter's low-RAM path (kernel bless refusing the loop) and through
// its decoded-block path (the loop's copy above the overlay floor).
TEST(BigBiosBoot, LcgLoopCallEndsAsItsNativeFunctionOnBothInterpreterPaths) {
    const std::string image = bigbios_image_path(CORVANE_GUEST_DIR);
    const BigBiosLcgCall native = bigbios_lcg_call_once(BigBiosLcgPath::kNative, image);
    ASSERT_TRUE(native.ran);
    EXPECT_GT(native.native_hits, 0u);
    EXPECT_EQ(native.interpreted, 0u);
    EXPECT_EQ(native.cpu.gpr[2], host_lcg().second);
    EXPECT_GE(native.stores, 8u * 4096) << "eight passes of 4,096 stores";
    EXPECT_FALSE(native.events.empty());
    for (BigBiosLcgPath path :
         {BigBiosLcgPath::kInterpretedLowRam, BigBiosLcgPath::kInterpretedBlocks}) {
        SCOPED_TRACE(int(path));
        const BigBiosLcgCall interpreted = bigbios_lcg_call_once(path, image);
        ASSERT_TRUE(interpreted.ran);
        EXPECT_EQ(interpreted.native_hits, 0u);
        EXPECT_GT(interpreted.interpreted, 200000u); // eight passes of 4,096 steps and a sum
        expect_same_end(native, interpreted);
        // The decoded-block path runs the loop's copy.
        const uint32_t copy =
            path == BigBiosLcgPath::kInterpretedBlocks ? kBigBiosLcgCopyOffset : 0;
        EXPECT_EQ(native.last_store_pc + copy, interpreted.last_store_pc);
        // The device events the call met, at the same cycles, each naming the same last store
        // (the copy's own, on the decoded-block path).
        ASSERT_EQ(native.events.size(), interpreted.events.size());
        for (size_t i = 0; i < native.events.size(); ++i) {
            const auto [cycle, kind, detail, pc] = native.events[i];
            const auto [i_cycle, i_kind, i_detail, i_pc] = interpreted.events[i];
            EXPECT_EQ(std::make_tuple(cycle, kind, detail),
                      std::make_tuple(i_cycle, i_kind, i_detail))
                << i;
            EXPECT_TRUE(i_pc == pc || i_pc == pc + copy) << i << ": " << pc << " " << i_pc;
        }
    }
}

} // namespace
