/*
 * Checks how a BIOS image gets from a file into the emulated ROM: which sizes load, what a refused
 * file leaves behind and how the checksum is formed. Images are written to a temporary directory
 * and loaded by relative name. A bad file makes memory_init end the process, while
 * memory_load_bios_file returns -1 and puts the message in the caller's buffer.
 */
#include "core/memory.h"
#include "memory_fixture.h"

#include <gtest/gtest.h>

namespace {

class BiosLoadTest : public TempDirTest {};

// Builds each word from its highest byte down, so the result does not depend on the host's byte
// order. The input must hold at least PSX_BIOS_SIZE bytes.
uint32_t expected_word_sum(const std::string& bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= PSX_BIOS_SIZE; i += 4) {
        uint32_t w = 0;
        for (int b = 3; b >= 0; --b)
            w = w << 8 | uint8_t(bytes[i + b]);
        sum += w;
    }
    return sum;
}

TEST_F(BiosLoadTest, ShortFileEndsStartUpWithItsMessage) {
    write_file("short.bin", std::string(100, 'x'));
    // The exit happens in a child process, so the test run itself goes on.
    EXPECT_EXIT(memory_init("short.bin"), ::testing::ExitedWithCode(1),
                "^FATAL: BIOS file short.bin is 100 bytes \\(expected 524288\\)\n$");
}

TEST_F(BiosLoadTest, MissingFileEndsStartUpWithItsMessage) {
    EXPECT_EXIT(memory_init("absent.bin"), ::testing::ExitedWithCode(1),
                "^FATAL: cannot open BIOS file: absent.bin\n$");
}

TEST_F(BiosLoadTest, ShortFileLeavesTheLoadedImageAlone) {
    const std::string good = synthetic_bios(PSX_BIOS_SIZE);
    write_file("good.bin", good);
    // One byte too few is already refused.
    write_file("short.bin", std::string(PSX_BIOS_SIZE - 1, '\0'));
    ASSERT_EQ(memory_load_bios_file("good.bin", nullptr, 0), 0);
    char err[256];
    EXPECT_EQ(memory_load_bios_file("short.bin", err, sizeof err), -1);
    EXPECT_STREQ(err, "FATAL: BIOS file short.bin is 524287 bytes (expected 524288)\n");
    EXPECT_EQ(psx_memory()->bios_rom[0x1234], synthetic_bios_byte(0x1234));
    EXPECT_EQ(memory_get_bios_checksum(), expected_word_sum(good));
}

TEST_F(BiosLoadTest, LongerFileLoadsItsFirst512KiB) {
    std::string image = synthetic_bios(600 * 1024);
    image[PSX_BIOS_SIZE] = char(~image[PSX_BIOS_SIZE]); // bytes past 512 KiB must not matter
    write_file("long.bin", image);
    memory_init("long.bin");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(psx_memory()->bios_rom), PSX_BIOS_SIZE),
              image.substr(0, PSX_BIOS_SIZE));
    EXPECT_EQ(memory_get_bios_checksum(), expected_word_sum(image));
    EXPECT_EQ(memory_get_bios_checksum(), memory_word_sum(psx_memory()->bios_rom, PSX_BIOS_SIZE));
}

TEST(MemoryWordSum, IsTheWrappingSumOfLittleEndianWords) {
    const uint8_t bytes[] = {
        0x01, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF,
        0x7F, 0x02, 0x00, 0x00, 0x00, 0xAA}; // the trailing partial word does not count
    // The first two words add up to 0x100000000, which wraps to 0, so the sum is 2.
    EXPECT_EQ(memory_word_sum(bytes, sizeof bytes), 0x80000001u + 0x7FFFFFFFu + 2u);
    EXPECT_EQ(memory_word_sum(bytes, 0), 0u);
}

} // namespace
