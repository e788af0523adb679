// The reverb step against an independent model of the network (spu_reverb_model.py) over random
// configurations, and the edge cases of its work area: folding, disabled writes, the IRQ check
// and the wrap of its position; then the half-rate feed through the mixer.
#include "media/spu_internal.h"
#include "tests/media/spu_fixture.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace spu_test;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRevVolL = 0x1F801D84, kRevVolR = 0x1F801D86, kRevConfig = 0x1F801DC0;
// Offsets of named registers inside the configuration block.
constexpr uint32_t kVIIR = 0x04, kVWALL = 0x0E, kMLSAME = 0x14, kMRSAME = 0x16, kDLSAME = 0x20,
                   kMLAPF1 = 0x34, kVLIN = 0x3C, kVRIN = 0x3E;

uint16_t rd16(uint32_t a) {
    return uint16_t(spu_get_ram()[a] | spu_get_ram()[a + 1] << 8);
}
uint32_t rev_cur() {
    SpuGlobalState g;
    spu_get_global_state(&g);
    return g.reverb_cur;
}

class SpuReverbModelTest : public SpuTest, public ::testing::WithParamInterface<int> {};

TEST_P(SpuReverbModelTest, StepsMatchTheModel) {
    const fs::path file =
        fs::temp_directory_path() /
        ("corvane-spu-reverb-" + std::to_string(getpid()) + "-" + std::to_string(GetParam()));
    const std::string command = CORVANE_PYTHON " " CORVANE_SOURCE_DIR
                                               "/tests/media/spu_reverb_model.py " +
                                file.string() + " " + std::to_string(GetParam());
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(file, std::ios::binary);
    uint16_t regs[35];
    uint32_t steps = 0;
    in.read(reinterpret_cast<char*>(regs), sizeof regs);
    in.read(reinterpret_cast<char*>(&steps), 4);
    const uint32_t base = uint32_t(regs[2]) * 8, size = 0x80000 - base;
    in.read(reinterpret_cast<char*>(spu_get_ram() + base), size);
    std::vector<int16_t> inputs(size_t(steps) * 2);
    std::vector<int32_t> outputs(size_t(steps) * 2);
    std::vector<uint8_t> area(size);
    in.read(reinterpret_cast<char*>(inputs.data()), std::streamsize(inputs.size() * 2));
    in.read(reinterpret_cast<char*>(outputs.data()), std::streamsize(outputs.size() * 4));
    in.read(reinterpret_cast<char*>(area.data()), size);
    ASSERT_TRUE(in);
    in.close();
    fs::remove(file);

    spu_write(kRevVolL, regs[0]);
    spu_write(kRevVolR, regs[1]);
    spu_write(kRevBase, regs[2]);
    for (uint32_t k = 0; k < 32; ++k)
        spu_write(kRevConfig + 2 * k, regs[3 + k]);
    for (uint32_t s = 0; s < steps; ++s) {
        Corvane::Spu::reverb_step(inputs[2 * s], inputs[2 * s + 1], 1);
        ASSERT_EQ(Corvane::Spu::rev_out_l, outputs[2 * s]) << "step " << s;
        ASSERT_EQ(Corvane::Spu::rev_out_r, outputs[2 * s + 1]) << "step " << s;
    }
    EXPECT_EQ(std::memcmp(spu_get_ram() + base, area.data(), size), 0);
    for (uint32_t a = 0; a < base; ++a)
        ASSERT_EQ(spu_get_ram()[a], 0) << "nothing outside the work area";
}

INSTANTIATE_TEST_SUITE_P(Seeds, SpuReverbModelTest, ::testing::Values(1, 2, 3));

// The smallest area: every address folds into the last 8 bytes.
TEST_F(SpuTest, ReverbFoldsEveryAddressIntoTheWorkArea) {
    spu_write(kRevBase, 0xFFFF);
    for (uint32_t k = 0; k < 32; ++k)
        spu_write(kRevConfig + 2 * k, uint16_t(0x1234 * (k + 1)));
    for (int s = 0; s < 100; ++s) {
        Corvane::Spu::reverb_step(20000 - 400 * s, 300 * s - 15000, 1);
        const uint32_t cur = rev_cur();
        ASSERT_GE(cur, 0x7FFF8u);
        ASSERT_LE(cur, 0x7FFFEu);
    }
    for (uint32_t a = 0; a < 0x7FFF8; ++a)
        ASSERT_EQ(spu_get_ram()[a], 0) << std::hex << a;
}

// Volumes 0: each reflection address takes the value one step behind it, the all-pass
// addresses take 0, and the output is 0.
TEST_F(SpuTest, ReverbWithZeroVolumesShiftsTheReflections) {
    spu_write(kRevBase, 0x8000); // base 0x40000
    const uint16_t mlsame = 0x10, mrsame = 0x20, mlapf1 = 0x30;
    spu_write(kRevConfig + kMLSAME, mlsame);
    spu_write(kRevConfig + kMRSAME, mrsame);
    spu_write(kRevConfig + kMLAPF1, mlapf1);
    const uint32_t base = 0x40000;
    for (uint32_t a = base; a < base + 0x400; a += 2) {
        spu_get_ram()[a] = uint8_t(a * 7);
        spu_get_ram()[a + 1] = uint8_t(a >> 3);
    }
    const uint16_t behind_l = rd16(base + 8 * mlsame - 2), behind_r = rd16(base + 8 * mrsame - 2);
    spu_get_ram()[base + 8 * mlapf1] = 0x55;
    Corvane::Spu::reverb_step(12345, -2222, 1);
    EXPECT_EQ(rd16(base + 8 * mlsame), behind_l);
    EXPECT_EQ(rd16(base + 8 * mrsame), behind_r);
    EXPECT_EQ(rd16(base + 8 * mlapf1), 0);
    EXPECT_EQ(Corvane::Spu::rev_out_l, 0);
    EXPECT_EQ(Corvane::Spu::rev_out_r, 0);
    EXPECT_EQ(rev_cur(), base + 2);
}

// Disabled: the network reads what is there and writes nothing; the position still advances and
// comes back to the base after a full turn of the area.
TEST_F(SpuTest, ReverbDisabledReadsWithoutWritingAndWraps) {
    spu_write(kRevBase, 0xFF00); // base 0x7F800, 0x800 bytes
    spu_write(kRevVolL, 0x7FFF);
    spu_write(kRevVolR, 0x7FFF);
    spu_write(kRevConfig + kVLIN, 0x7FFF);
    spu_write(kRevConfig + kVRIN, 0x7FFF);
    spu_write(kRevConfig + kVIIR, 0x6000);
    spu_write(kRevConfig + kVWALL, 0x5000);
    spu_write(kRevConfig + 0x06, 0x4000); // vCOMB1
    spu_write(kRevConfig + kMLSAME, 0x40);
    spu_write(kRevConfig + 0x18, 0x40); // mLCOMB1
    spu_write(kRevConfig + 0x1A, 0x48); // mRCOMB1
    spu_write(kRevConfig + kDLSAME, 0x20);
    for (int s = 0; s < 500; ++s)
        Corvane::Spu::reverb_step(8000, -8000, 1);
    std::vector<uint8_t> before(spu_get_ram() + 0x7F800, spu_get_ram() + 0x80000);
    int nonzero = 0;
    for (int s = 0; s < 0x400; ++s) {
        Corvane::Spu::reverb_step(8000, -8000, 0);
        nonzero += Corvane::Spu::rev_out_l != 0;
    }
    EXPECT_GT(nonzero, 100) << "the output continues from the stored data";
    EXPECT_TRUE(std::equal(before.begin(), before.end(), spu_get_ram() + 0x7F800));
    EXPECT_EQ(rev_cur(), 0x7F800u + 2 * (500 % 0x400)) << "0x400 steps are one full turn";
    spu_write(kRevBase, 0xFF80);
    EXPECT_EQ(rev_cur(), 0x7FC00u) << "a write of mBASE restarts at the new base";
}

TEST_F(SpuTest, ReverbReadsCheckTheIrqAddressEvenWhenDisabled) {
    spu_write(kRevBase, 0x8000);
    spu_write(kRevConfig + kMLSAME, 0x21);
    spu_write(kTransferAddr, 0x100);
    spu_write(kIrqAddr, (0x40000 + 8 * 0x21 - 2) / 8);
    spu_write(kSpuCnt, 0x0040);
    ASSERT_FALSE(irq_line());
    Corvane::Spu::reverb_step(0, 0, 0);
    EXPECT_TRUE(irq_line());
    EXPECT_EQ(events().back().addr, 0x40000u + 8 * 0x20);
}

// Through the mixer: the reverb runs on every second frame with averaged input and its output
// is smoothed, so a voice fed only to the reverb is heard through it.
TEST_F(SpuTest, ReverbRunsAtHalfRateInsideTheMixer) {
    put_ram(0x1000, flat_block(7, 0x04));
    put_ram(0x1010, flat_block(-7, 0x03));
    spu_write(kMainVolL, 0x3FFF);
    spu_write(kMainVolR, 0x3FFF);
    spu_write(kRevBase, 0xC000);
    spu_write(kRevVolL, 0x4000);
    spu_write(kRevVolR, 0x4000);
    spu_write(kRevConfig + kVLIN, 0x7FFF);
    spu_write(kRevConfig + kVRIN, 0x7FFF);
    spu_write(kRevConfig + kVIIR, 0x7FFF);
    spu_write(kRevConfig + 0x06, 0x7FFF); // vCOMB1 from mLCOMB1 = mLSAME
    spu_write(kRevConfig + kMLSAME, 0x10);
    spu_write(kRevConfig + 0x18, 0x10);
    spu_write(kRevConfig + kDLSAME, 0x08);
    spu_write(kEonLo, 1);
    setup_voice(0, 0x1000, 0x1000, 0x000F, 0, 0, 0); // volume 0: nothing dry
    spu_write(voice_addr(0, 0), 0x3FFF);
    spu_write(voice_addr(0, 2), 0x3FFF);
    spu_write(kSpuCnt, 0x8080);
    key_on(0);
    const uint32_t cur0 = rev_cur();
    const std::vector<int16_t> out = render(100);
    EXPECT_EQ(rev_cur(), cur0 + 2 * 50) << "one reverb step per two frames";
    EXPECT_GT(100 - std::count(out.begin(), out.end(), 0) / 2, 40) << "heard through the reverb";
}

} // namespace
