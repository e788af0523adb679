// The CRC test ROM booted from its reset vector through its generated unit, natively and with
// kernel bless refusing its RAM routines: both boots leave zlib's CRC-32 of the buffer the guest
// filled. One call of the bitwise CRC loop from the booted state ends in the same RAM, registers
// and cycle count natively and on both interpreter paths, as the benchmark requires.
#include "tests/generated/crcrom/crcrom.h"

#include "core/memory.h"
#include "core/cpu/scheduler.h"
#include "config/env_switch.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint32_t word(const std::vector<uint8_t>& ram, uint32_t address) {
    uint32_t w;
    std::memcpy(&w, ram.data() + (address & PSX_RAM_MASK), 4);
    return w;
}

// zlib's CRC-32 of the buffer the reset filled, as the RAM holds it.
uint32_t zlib_crc_of_buffer(const std::vector<uint8_t>& ram) {
    const uint32_t at = word(ram, kCrcRomBuffer) & PSX_RAM_MASK;
    const uint32_t n = word(ram, kCrcRomBufferBytes);
    EXPECT_EQ(n, 2048u);
    EXPECT_LE(at + n, ram.size());
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), ram.data() + at, n));
}

std::vector<uint8_t> boot_ram(const char* kernel_bless) {
    setenv("PSX_KERNEL_BLESS", kernel_bless, 1);
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "1", 1);
    CPUState cpu{};
    std::vector<uint8_t> out;
    if (bigbios_start(&cpu, crcrom_image_path(CORVANE_GUEST_DIR), &CrcROM_psx_bios_backend)) {
        psx_scheduler_run(&cpu);
        out.assign(ram, ram + PSX_RAM_SIZE);
    }
    psx_machine_attach_cpu(nullptr);
    psx_bios()->active = nullptr;
    unsetenv("PSX_KERNEL_BLESS");
    unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    psx_env_reset_cache();
    return out;
}

TEST(CrcRom, BootLeavesZlibsCrcOfTheBufferNativelyAndInterpreted) {
    for (const char* bless : {"1", "0"}) {
        SCOPED_TRACE(bless);
        const std::vector<uint8_t> r = boot_ram(bless);
        ASSERT_EQ(r.size(), size_t(PSX_RAM_SIZE));
        EXPECT_EQ(word(r, kCrcRomResult), zlib_crc_of_buffer(r));
    }
}

TEST(CrcRom, CrcCallEndsAsItsNativeFunctionOnBothInterpreterPaths) {
    const std::string image = crcrom_image_path(CORVANE_GUEST_DIR);
    const BigBiosLcgCall native =
        bigbios_lcg_call_once(BigBiosLcgPath::kNative, image, kCrcRomRoutine);
    ASSERT_TRUE(native.ran);
    EXPECT_GT(native.native_hits, 0u);
    EXPECT_EQ(native.interpreted, 0u);
    EXPECT_EQ(native.cpu.gpr[2], zlib_crc_of_buffer(native.ram));
    for (BigBiosLcgPath path :
         {BigBiosLcgPath::kInterpretedLowRam, BigBiosLcgPath::kInterpretedBlocks}) {
        SCOPED_TRACE(int(path));
        const BigBiosLcgCall interpreted = bigbios_lcg_call_once(path, image, kCrcRomRoutine);
        ASSERT_TRUE(interpreted.ran);
        EXPECT_EQ(interpreted.native_hits, 0u);
        EXPECT_GT(interpreted.interpreted, 100000u); // eight steps of six per byte of 2,048
        EXPECT_TRUE(interpreted.ram == native.ram);
        EXPECT_EQ(0, std::memcmp(interpreted.cpu.gpr, native.cpu.gpr, sizeof native.cpu.gpr));
        EXPECT_EQ(interpreted.cpu.hi, native.cpu.hi);
        EXPECT_EQ(interpreted.cpu.lo, native.cpu.lo);
        EXPECT_EQ(interpreted.cycles, native.cycles);
    }
}

} // namespace
