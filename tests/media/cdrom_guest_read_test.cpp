// A guest program built with the guest toolchain reads a file of an ISO image made by
// genisoimage through the CD-ROM registers and DMA channel 3, running in the interpreter; the
// bytes it leaves in RAM must be the file's.
#include "cdrom_fixture.h"
#include "tests/media/disc_images.h"
#include "tests/core/interp_fixture.h"

#include <cstdlib>
#include <cstring>
#include <random>

namespace {

class CdromGuestReadTest : public InterpTest {
  protected:
    void SetUp() override {
        InterpTest::SetUp();
        cdrom_set_game_speed(1);
        cdrom_init(nullptr);
    }
    void TearDown() override {
        if (cdrom::g_cd.iso) iso_close(cdrom::g_cd.iso);
        cdrom::g_cd.iso = nullptr;
        cdrom_init(nullptr);
        InterpTest::TearDown();
    }
};

// The LBA of the 2,048-byte sector of the image that begins with `head`, found by a plain byte
// search so that no ISO 9660 code of ours is involved.
int64_t sector_starting_with(const std::string& image, const std::string& head) {
    for (size_t at = 0; at + head.size() <= image.size(); at += 2048)
        if (image.compare(at, head.size(), head) == 0) return int64_t(at / 2048);
    return -1;
}

TEST_F(CdromGuestReadTest, ReadsAFileOfAnIsoImageIntoRam) {
    std::mt19937 rng(24);
    std::string file(5 * 2048 + 777, '\0');
    for (char& c : file)
        c = char(rng());
    write_file("root/README.TXT", "a small text\n");
    write_file("root/DATA/LEVEL1.BIN", file);
    ASSERT_EQ(std::system("genisoimage -quiet -o disc.iso -V CDREAD root"), 0);
    const std::string image = read_file_bytes(dir() / "disc.iso");
    const int64_t lba = sector_starting_with(image, file.substr(0, 64));
    ASSERT_GT(lba, 16);
    cdrom_init((dir() / "disc.iso").c_str());
    ASSERT_TRUE(cdrom_has_disc());

    const uint32_t sectors = uint32_t((file.size() + 2047) / 2048);
    constexpr uint32_t kJob = 0x801F0000u, kDest = 0x80140000u;
    put(kJob, {uint32_t(lba), sectors, kDest, 0xFFFFFFFFu});
    std::memset(ram + (kDest & PSX_RAM_MASK), 0xAA, sectors * 2048);
    const std::string program = read_file_bytes(CORVANE_GUEST_DIR "/cd_read_file.bin");
    ASSERT_GT(program.size(), 16u);
    std::memcpy(ram + (kCode & PSX_RAM_MASK), program.data(), program.size());

    ASSERT_GE(run(kCode, kRet, 100000), 1);
    ASSERT_EQ(cpu.pc, kRet);
    EXPECT_EQ(int32_t(cpu.gpr[2]), int32_t(sectors)) << "sectors, or the failing step's code";
    EXPECT_EQ(word_at(kJob + 12), 0x22u) << "ReadN answers motor on and reading";
    const std::string got(reinterpret_cast<const char*>(ram + (kDest & PSX_RAM_MASK)), file.size());
    EXPECT_TRUE(got == file) << "guest RAM differs from the file";
    EXPECT_EQ(cdrom_get_delivered_lba(), lba + sectors - 1);
    EXPECT_FALSE(cdrom::g_cd.reading) << "Pause stopped the stream";
}

// A DMA of 585 words while the drive hands 2,048-byte sectors, then at once the next Setloc and
// ReadN, as an XA player's handler does when its file ends. The transfer ends as the console's
// does: the sector's 512 words, then 73 words of its padding byte (the byte 8 before the
// sector's end, four times over), without waiting for another sector; the next read is then
// answered and its sector arrives whole.
TEST_F(CdromGuestReadTest, ADmaPastTheSectorsEndEndsAtOnceAndTheNextReadIsAnswered) {
    using disc_test::pattern_byte;
    write_file("disc.iso", disc_test::cooked_sectors(64));
    cdrom_init((dir() / "disc.iso").c_str());
    ASSERT_TRUE(cdrom_has_disc());
    constexpr uint32_t kJob = 0x801F0000u, kDest = 0x80140000u, kSecond = 0x80150000u;
    constexpr uint32_t kLba = 20, kNextLba = 40, kWords = 585;
    put(kJob, {kLba, kNextLba, kDest, kSecond, 0x4A0Bu});
    std::memset(ram + (kDest & PSX_RAM_MASK), 0xAA, 4 * (kWords + 4));
    std::memset(ram + (kSecond & PSX_RAM_MASK), 0xAA, 2048 + 16);
    const std::string program = read_file_bytes(CORVANE_GUEST_DIR "/cd_dma_overrun.bin");
    ASSERT_GT(program.size(), 16u);
    std::memcpy(ram + (kCode & PSX_RAM_MASK), program.data(), program.size());

    ASSERT_GE(run(kCode, kRet, 100000), 1);
    ASSERT_EQ(cpu.pc, kRet);
    ASSERT_EQ(int32_t(cpu.gpr[2]), 1) << "the failing step's code";

    const uint8_t* first = ram + (kDest & PSX_RAM_MASK);
    for (uint32_t i = 0; i < 2048; ++i)
        ASSERT_EQ(char(first[i]), pattern_byte(kLba, i)) << "byte " << i;
    const char padding = pattern_byte(kLba, 2048 - 8);
    for (uint32_t i = 2048; i < 4 * kWords; ++i)
        ASSERT_EQ(char(first[i]), padding) << "byte " << i;
    EXPECT_EQ(first[4 * kWords], 0xAA) << "nothing past the transfer";
    const uint8_t* second = ram + (kSecond & PSX_RAM_MASK);
    for (uint32_t i = 0; i < 2048; ++i)
        ASSERT_EQ(char(second[i]), pattern_byte(kNextLba, i)) << "byte " << i;
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(kNextLba));
}

} // namespace
