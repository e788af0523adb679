// The guest toolchain path: a C program built for the R3000 and packed as a PS-X EXE.
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <cstring>

namespace {

uint32_t le32(const std::string& b, size_t off) {
    uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}

TEST(GuestToolchain, HelloExeHeaderDescribesItsImage) {
    const std::string exe = read_file_bytes(CORVANE_GUEST_DIR "/hello.exe");
    const std::string bin = read_file_bytes(CORVANE_GUEST_DIR "/hello.bin");
    ASSERT_GE(exe.size(), 2048u + 4);
    EXPECT_EQ(exe.substr(0, 8), "PS-X EXE");
    const uint32_t pc = le32(exe, 0x10), gp = le32(exe, 0x14), addr = le32(exe, 0x18),
                   size = le32(exe, 0x1C), stack = le32(exe, 0x30);
    EXPECT_EQ(addr, 0x80010000u);
    EXPECT_EQ(pc, 0x80010000u) << "crt0 stands first";
    EXPECT_EQ(size % 2048, 0u);
    EXPECT_EQ(exe.size(), 2048u + size);
    EXPECT_GT(gp, addr);
    EXPECT_EQ(stack, 0x801FFFF0u);
    // The payload is the raw image, padded to whole 2 KiB sectors.
    ASSERT_LE(bin.size(), size);
    EXPECT_EQ(exe.substr(2048, bin.size()), bin);
    EXPECT_EQ(exe.find_first_not_of('\0', 2048 + bin.size()), std::string::npos);
    // First instruction of crt0: addiu sp, sp, -8.
    EXPECT_EQ(le32(exe, 2048), 0x27BDFFF8u);
}

} // namespace
