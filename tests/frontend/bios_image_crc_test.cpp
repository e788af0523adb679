// The CRC-32 a BIOS file is known by, against zlib's own sum of the bytes written: a start-up
// asks for it twice and the second answer may be remembered, so a file rewritten in place (same
// size, same folder entry, moments later) must still be summed afresh.
#include "core/memory.h"
#include "frontend/bios_resolution.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

class BiosImageCrc : public TempDirTest {};

TEST_F(BiosImageCrc, EachRewriteOfTheFileIsSummedAfresh) {
    struct Case {
        const char* what;
        size_t size;
        size_t flipped; // the byte changed from the pattern, or npos
    };
    const Case cases[] = {
        {"the image", PSX_BIOS_SIZE, std::string::npos},
        {"the same again", PSX_BIOS_SIZE, std::string::npos},
        {"one byte changed in place", PSX_BIOS_SIZE, 0x1234},
        {"another byte changed in place", PSX_BIOS_SIZE, PSX_BIOS_SIZE - 1},
        {"longer, the first 512 KiB the image", PSX_BIOS_SIZE + 4096, std::string::npos},
    };
    const std::filesystem::path file = dir() / "bios.bin";
    for (const Case& c : cases) {
        std::string bytes(c.size, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 131 + (i >> 9));
        if (c.flipped != std::string::npos) bytes[c.flipped] = char(bytes[c.flipped] ^ 0x5A);
        write_file("bios.bin", bytes);
        const uint32_t expected = static_cast<uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), uInt(PSX_BIOS_SIZE)));
        for (int ask = 0; ask < 2; ++ask) {
            uint32_t crc = 0;
            uint64_t size = 0;
            bios_backend_for_file(file, &crc, &size);
            EXPECT_EQ(crc, expected) << c.what << ", asked " << ask + 1 << " times";
            EXPECT_EQ(size, c.size) << c.what;
        }
    }
}

} // namespace
