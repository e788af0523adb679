/*
 * Checks the CPU record at power-on and its trip through a fixed-size byte image. A record is
 * initialised, written out, and read back into a fresh record, and the reader either takes the
 * image whole or leaves its target as it was. Byte-wise comparisons of whole records back up the
 * field checks, so a stray write elsewhere in the record shows too.
 */
#include "core/cpu/cpu_state.h"
#include "core/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(CpuState, PowerOnState) {
    CPUState cpu;
    // Filled with a non-zero pattern first, so a byte the initialiser fails to write shows up in
    // the comparison at the end.
    std::memset(&cpu, 0xA5, sizeof cpu);
    psx_cpu_state_init(&cpu);
    EXPECT_EQ(cpu.pc, 0xBFC00000u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00400000u);
    // Registers run from 0 to 31, so 32 stands for no load in flight; 0 would name r0.
    EXPECT_EQ(cpu.ld_pending_reg, 32);
    EXPECT_EQ(cpu.read_word, &psx_read_word);
    EXPECT_EQ(cpu.write_word, &psx_write_word);
    EXPECT_EQ(cpu.read_half, &psx_read_half);
    EXPECT_EQ(cpu.write_half, &psx_write_half);
    EXPECT_EQ(cpu.read_byte, &psx_read_byte);
    EXPECT_EQ(cpu.write_byte, &psx_write_byte);
    CPUState expect;
    // memset rather than an initialiser, so that padding bytes are zero as well and memcmp can
    // compare the whole record.
    std::memset(&expect, 0, sizeof expect);
    expect.pc = cpu.pc;
    expect.cop0[PSX_COP0_SR] = cpu.cop0[PSX_COP0_SR];
    expect.ld_pending_reg = 32;
    expect.read_word = cpu.read_word;
    expect.write_word = cpu.write_word;
    expect.read_half = cpu.read_half;
    expect.write_half = cpu.write_half;
    expect.read_byte = cpu.read_byte;
    expect.write_byte = cpu.write_byte;
    EXPECT_EQ(std::memcmp(&cpu, &expect, sizeof cpu), 0) << "every other byte is zero";
}

TEST(CpuState, SnapshotIsTheLittleEndianImageOfGprThroughCop2Ctrl) {
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    for (uint32_t i = 0; i < 32; ++i) {
        // Each register gets a value of its own, so fields written in the wrong order or bank
        // cannot pass: gpr[1] is 0x12223344, cop0[12] is 0x10C.
        cpu.gpr[i] = 0x01000000u * i + 0x11223344u;
        cpu.cop0[i] = 0x100u + i;
        cpu.cop2_data[i] = 0x200u + i;
        cpu.cop2_ctrl[i] = 0x300u + i;
    }
    cpu.gpr[0] = 0; // r0 is zero in every image the CPU can make
    // The GTE bank as the CPU holds it: the colour, screen-FIFO mirror and lead-count words
    // follow the others.
    cpu.cop2_data[28] = cpu.cop2_data[29] = 4u << 10 | 4u << 5 | 4u; // IR1-3 >> 7
    cpu.cop2_data[15] = cpu.cop2_data[14];
    cpu.cop2_data[31] = 22; // leading zeros of 0x21E
    cpu.pc = 0x80010000;
    cpu.hi = 0xAABBCCDD;
    cpu.lo = 0x01020304;
    cpu.muldiv_ready_cycle = 77; // not part of the image

    // 131 words of 4 bytes: 32 general registers, then pc, hi and lo, then three banks of 32.
    ASSERT_EQ(cpu_snapshot_bytes(), 524u);
    std::vector<uint8_t> image(524);
    cpu_snapshot_write(&cpu, image.data());
    struct Field {
        uint32_t offset, value;
    };
    // The first and last words of the image and the start of each bank, so a shift anywhere in
    // between moves at least one of them.
    const Field fields[] = {{0, cpu.gpr[0]},   {4, 0x12223344},       {124, cpu.gpr[31]},
                            {128, 0x80010000}, {132, 0xAABBCCDD},     {136, 0x01020304},
                            {140, 0x100},      {140 + 12 * 4, 0x10C}, {268, 0x200},
                            {396, 0x300},      {520, 0x31F}};
    for (const Field& f : fields) {
        const uint8_t* p = image.data() + f.offset;
        // Put together from single bytes, so the check does not depend on the byte order of the
        // host. The top byte is widened to unsigned before its shift, to keep it out of a signed
        // int's sign bit.
        EXPECT_EQ(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24), f.value)
            << "offset " << f.offset;
    }

    CPUState back;
    psx_cpu_state_init(&back);
    ASSERT_EQ(cpu_snapshot_read(&back, image.data(), 524), 1);
    EXPECT_EQ(std::memcmp(back.gpr, cpu.gpr, sizeof cpu.gpr), 0);
    EXPECT_EQ(back.pc, cpu.pc);
    EXPECT_EQ(back.hi, cpu.hi);
    EXPECT_EQ(back.lo, cpu.lo);
    EXPECT_EQ(std::memcmp(back.cop0, cpu.cop0, sizeof cpu.cop0), 0);
    EXPECT_EQ(std::memcmp(back.cop2_ctrl, cpu.cop2_ctrl, sizeof cpu.cop2_ctrl), 0);
    // The 77 set above must not travel in the image, and the memory handlers below remain those
    // the initialiser installed.
    EXPECT_EQ(back.muldiv_ready_cycle, 0u);
    EXPECT_EQ(back.read_word, &psx_read_word);
}

TEST(CpuState, SnapshotOfAnotherSizeIsRefusedAndChangesNothing) {
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    // One byte larger than a proper image, so that the longest length tried is backed by real
    // storage. The non-zero filler would show in gpr[5] if part of it were taken over.
    std::vector<uint8_t> image(525, 0xEE);
    for (uint32_t len : {0u, 523u, 525u}) {
        EXPECT_EQ(cpu_snapshot_read(&cpu, image.data(), len), 0) << len;
        EXPECT_EQ(cpu.pc, 0xBFC00000u);
        EXPECT_EQ(cpu.gpr[5], 0u);
    }
    EXPECT_EQ(cpu_snapshot_read(&cpu, nullptr, 524), 0);
}

// Images no CPU could have written are refused and leave the record as it was. Word offsets:
// r0 at 0, the GTE data bank at 268, its control bank at 396.
TEST(CpuState, SnapshotOutsideWhatTheCpuHoldsIsRefused) {
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    std::vector<uint8_t> good(524);
    cpu_snapshot_write(&cpu, good.data());
    struct Corruption {
        uint32_t offset, value;
        const char* what;
    };
    // Each case breaks one word of an otherwise good image. A signed 16-bit register must fill its
    // upper half with the sign: 0x8000 is refused where 0xFFFF8000 would be the extended form. OTZ
    // is unsigned, so there the upper half must be zero.
    const Corruption cases[] = {
        {0, 1, "r0 not zero"},
        {268 + 4 * 1, 0x8000, "VZ0 not sign-extended"},
        {268 + 4 * 7, 0x10000, "OTZ wider than 16 bits"},
        {268 + 4 * 9, 0x00012345, "IR1 not sign-extended"},
        {268 + 4 * 15, 0x00050006, "SXYP not the mirror of SXY2"},
        {268 + 4 * 28, 0x7FFF, "IRGB not packed from IR1-3"},
        {268 + 4 * 31, 5, "LZCR not the lead count of LZCS"},
        {396 + 4 * 4, 0x8000, "RT33 not sign-extended"},
        {396 + 4 * 26, 0x12345, "H not sign-extended"},
    };
    for (const Corruption& c : cases) {
        std::vector<uint8_t> image = good;
        for (int i = 0; i < 4; ++i)
            image[c.offset + uint32_t(i)] = uint8_t(c.value >> (8 * i));
        CPUState target;
        psx_cpu_state_init(&target);
        // Makes the target differ from a freshly initialised record, so a reader that reset it on
        // refusal would be caught as well.
        target.gpr[5] = 55;
        const CPUState before = target;
        EXPECT_EQ(cpu_snapshot_read(&target, image.data(), 524), 0) << c.what;
        EXPECT_EQ(std::memcmp(&target, &before, sizeof target), 0) << c.what;
    }
    CPUState target;
    psx_cpu_state_init(&target);
    // The unaltered image is accepted, which shows that the refusals above come from the altered
    // word and not from the base image.
    EXPECT_EQ(cpu_snapshot_read(&target, good.data(), 524), 1);
}

} // namespace
