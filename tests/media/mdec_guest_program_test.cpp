// A MIPS program built with the guest toolchain feeds an MDEC stream by DMA channel 0 and reads
// the pixels back by DMA channel 1; the interpreter runs it on the guest clock. The RAM it fills
// must equal the reference decoder's picture.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "media/mdec.h"
#include "tests/core/interp_fixture.h"

namespace {

constexpr uint32_t kIn = 0x80140000u, kOutWords = 0x8013FFFCu, kOut = 0x80160000u;

class MdecGuestProgramTest : public InterpTest {};

TEST_F(MdecGuestProgramTest, DecodesAStreamByDma) {
    // The stream and its expected pixels, from the independent encoder and reference decoder.
    const std::string dir = (this->dir() / "cases").string();
    const std::string command =
        CORVANE_PYTHON " " CORVANE_SOURCE_DIR "/tests/media/mdec_model.py " + dir;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir + "/picture_rgb15_signed.case", std::ios::binary);
    uint32_t count = 0, bytes = 0;
    in.read(reinterpret_cast<char*>(&count), 4);
    std::vector<uint32_t> words(count);
    in.read(reinterpret_cast<char*>(words.data()), std::streamsize(count) * 4);
    in.read(reinterpret_cast<char*>(&bytes), 4);
    std::vector<uint8_t> expected(bytes);
    in.read(reinterpret_cast<char*>(expected.data()), bytes);
    ASSERT_TRUE(in);
    ASSERT_EQ(bytes % 4, 0u);

    put(kIn, {count});
    std::memcpy(ram + ((kIn + 4) & PSX_RAM_MASK), words.data(), words.size() * 4);
    put(kOutWords, {bytes / 4});
    const std::string image = read_file_bytes(CORVANE_GUEST_DIR "/mdec_dma.bin");
    ASSERT_GT(image.size(), 16u);
    std::memcpy(ram + (kCode & PSX_RAM_MASK), image.data(), image.size());

    const uint32_t decodes = mdec_get_decode_count(); // counts since start, never reset
    ASSERT_GE(run(kCode, kRet, 1000), 1);
    ASSERT_EQ(cpu.pc, kRet);
    EXPECT_EQ(int32_t(cpu.gpr[2]), 0) << "the program's failure code";
    EXPECT_EQ(0, std::memcmp(ram + (kOut & PSX_RAM_MASK), expected.data(), bytes));
    EXPECT_EQ(mdec.dma_in_words, count);
    EXPECT_EQ(mdec_get_decode_count() - decodes, 1u);
}

} // namespace
