// The PS-X EXE reader on a real executable from the guest toolchain and on corrupted copies.
#include "config/ps1_exe.h"
#include "tests/support/temp_dir.h"

#include <fmt/format.h>

#include <cstring>
#include <fstream>

namespace {

using Corvane::PS1Executable;
using Corvane::PS1ExeParser;

using Bytes = std::vector<uint8_t>;

// The file is read afresh on each call, so a test may corrupt its copy freely.
Bytes real_exe() {
    const std::string bytes = read_file_bytes(CORVANE_GUEST_DIR "/config_boot.exe");
    return Bytes(bytes.begin(), bytes.end());
}

// memcpy avoids an unaligned or aliased read. It takes the host's byte order, so the header fields
// come out right on a little-endian host.
uint32_t get32(const Bytes& b, size_t off) {
    uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}
void put32(Bytes& b, size_t off, uint32_t v) {
    std::memcpy(b.data() + off, &v, 4);
}

// A well-formed executable of `size` zero bytes at `load`, entered at `entry`.
Bytes synthetic_exe(uint32_t load, uint32_t entry, uint32_t size) {
    // 2048 bytes of header come before the payload. Header fields that are not set below stay
    // zero, including the BSS start and size at 0x28 and 0x2C, so no BSS check applies.
    Bytes b(2048 + size, 0);
    std::memcpy(b.data(), "PS-X EXE", 8);
    put32(b, 0x10, entry);
    put32(b, 0x18, load);
    put32(b, 0x1C, size);
    return b;
}

std::optional<PS1Executable> parse(const Bytes& b, std::string& error) {
    return PS1ExeParser::parse_buffer(b, error);
}

// The expected addresses are those the guest build gives this executable. The payload must be
// everything after the 2048-byte header, with t_size equal to its length.
TEST(PS1ExeReader, ReadsTheGuestToolchainsExecutable) {
    const Bytes file = real_exe();
    ASSERT_GT(file.size(), 2048u);
    std::string error;
    const auto exe = parse(file, error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(error, "") << "entry inside the payload leaves no warning";
    EXPECT_EQ(exe->header.t_addr, 0x80040000u);
    EXPECT_EQ(exe->header.pc0, 0x80040000u);
    EXPECT_EQ(exe->header.t_size, file.size() - 2048);
    EXPECT_EQ(exe->header.s_addr, 0x801FFFF0u);
    EXPECT_EQ(exe->header.saved_sp, 0u);
    EXPECT_EQ(exe->code, Bytes(file.begin() + 2048, file.end()));
    // The length is passed so that the comparison does not rely on a terminating zero.
    EXPECT_EQ(std::string(exe->header.magic, 8), "PS-X EXE");
}

// Each case breaks one thing in a good file and expects the whole message. A t_size of 0 or
// 0x200001 also disagrees with the file's length, yet the message is about the size itself, so the
// header's own limits have to be checked before the length is compared.
TEST(PS1ExeReader, RejectsCorruptedCopiesWithTheirMessages) {
    const Bytes good = real_exe();
    // The messages are built from the real payload size, so they follow the guest program if it
    // grows. With a payload of 0x1800 bytes, the load region case starts at 0x80200000 - 0x1800 +
    // 0x1000 = 0x801FF800 and ends at 0x80201000.
    const uint32_t size = get32(good, 0x1C);
    const struct {
        const char* what;
        // A plain function pointer takes only lambdas without captures, which is why the load
        // region case reads the size from the bytes again instead of using the local.
        void (*corrupt)(Bytes&);
        std::string message;
    } cases[] = {
        {"bad magic", [](Bytes& b) { b[7] = 'F'; },
         "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXF'"},
        {"one byte too many", [](Bytes& b) { b.push_back(0); },
         fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                     2048 + size, size, 2048 + size + 1)},
        {"one sector short", [](Bytes& b) { b.erase(b.end() - 2048, b.end()); },
         fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                     2048 + size, size, size)},
        {"load region past RAM",
         [](Bytes& b) { put32(b, 0x18, 0x80200000 - get32(b, 0x1C) + 0x1000); },
         fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x80200000)",
                     0x80200000 - size + 0x1000, 0x80201000)},
        {"load address in KSEG1", [](Bytes& b) { put32(b, 0x18, 0xA0010000); },
         "Invalid load address 0xA0010000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)"},
        {"load address past RAM mirrors", [](Bytes& b) { put32(b, 0x18, 0x200000); },
         "Invalid load address 0x00200000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)"},
        {"empty payload", [](Bytes& b) { put32(b, 0x1C, 0); }, "Invalid file size: 0 bytes"},
        {"payload larger than RAM", [](Bytes& b) { put32(b, 0x1C, 0x200001); },
         "Suspicious file size: 2097153 bytes (> 2MB). PS1 only has 2MB RAM"},
        {"entry in the BIOS", [](Bytes& b) { put32(b, 0x10, 0xBFC00000); },
         "Invalid entry point 0xBFC00000. Must be in KSEG0"},
        {"BSS before the code",
         [](Bytes& b) {
             // Starts 0x100 bytes below the code and ends 0x100 bytes inside it: 0x8003FF00 +
             // 0x200 = 0x80040100.
             put32(b, 0x28, 0x8003FF00);
             put32(b, 0x2C, 0x200);
         },
         fmt::format("BSS section [0x8003FF00, 0x80040100) begins before code [0x80040000, "
                     "0x{:08X})",
                     0x80040000 + size)},
        {"BSS over code",
         [](Bytes& b) {
             // Lies on the first 16 bytes of the program, which are not all zero, so the overlap
             // is refused.
             put32(b, 0x28, 0x80040000);
             put32(b, 0x2C, 0x10);
         },
         fmt::format("BSS section [0x80040000, 0x80040010) overlaps non-zero code/data "
                     "[0x80040000, 0x{:08X})",
                     0x80040000 + size)},
    };
    for (const auto& c : cases) {
        Bytes b = good;
        c.corrupt(b);
        // Old text must be replaced, not kept or added to.
        std::string error = "previous";
        EXPECT_FALSE(parse(b, error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
    }
}

// Addresses below 0x200000 get the KSEG0 base added: 0x40000 becomes 0x80040000 and the stack
// value 0x1FFF00 becomes 0x801FFF00. The limit itself is excluded.
TEST(PS1ExeReader, PromotesPhysicalAddressesIntoKseg0) {
    Bytes b = real_exe();
    put32(b, 0x18, 0x40000);
    put32(b, 0x10, 0x40000);
    put32(b, 0x38, 0x1FFF00);
    put32(b, 0x30, 0x200000); // at the limit: stays as it is
    std::string error;
    const auto exe = parse(b, error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(exe->header.t_addr, 0x80040000u);
    EXPECT_EQ(exe->header.pc0, 0x80040000u);
    EXPECT_EQ(exe->header.saved_sp, 0x801FFF00u);
    EXPECT_EQ(exe->header.s_addr, 0x200000u);
}

// The end of the region may equal the RAM limit, since 0x801FF000 + 0x1000 = 0x80200000. A filled
// error text does not by itself mean failure: callers must look at the returned optional, because
// a warning uses the same string.
TEST(PS1ExeReader, RamBoundsAndEntryWarning) {
    std::string error;
    // A payload ending exactly at the top of RAM fits; one page further does not.
    EXPECT_TRUE(parse(synthetic_exe(0x801FF000, 0x801FF000, 0x1000), error)) << error;
    EXPECT_FALSE(parse(synthetic_exe(0x80200000, 0x80200000, 0x1000), error));
    EXPECT_EQ(error, "Load region overflows RAM: 0x80200000-0x80201000 (beyond 0x80200000)");

    // An entry outside the payload is valid, with a warning in the error text.
    error.clear();
    EXPECT_TRUE(parse(synthetic_exe(0x80010000, 0x80001000, 0x800), error));
    EXPECT_EQ(error, "Warning: Entry point 0x80001000 is outside loaded range [0x80010000, "
                     "0x80010800). This may indicate overlay-based loading.");

    // The smallest executable: one instruction.
    error.clear();
    const auto tiny = parse(synthetic_exe(0x80010000, 0x80010000, 4), error);
    ASSERT_TRUE(tiny) << error;
    EXPECT_EQ(tiny->code.size(), 4u);
    // One byte short of a 2048-byte header plus one 4-byte instruction. The bytes have no magic
    // either, so the length has to be checked first.
    EXPECT_FALSE(parse(Bytes(2051, 0), error));
    EXPECT_EQ(error, "Buffer too small: 2051 bytes (minimum 2052 bytes)");
}

// A BSS area may lie on payload bytes as long as they are zero, since clearing them changes
// nothing.
TEST(PS1ExeReader, BssAreaMustCoverOnlyZeroes) {
    // The real payload is padded with zeroes to a whole sector; find where the zero tail starts.
    Bytes b = real_exe();
    size_t tail = b.size();
    while (tail > 2048 && b[tail - 1] == 0)
        --tail;
    // Rounds up to a word boundary. Rounding down could put the start back on non-zero data: a
    // tail at 2049 becomes 2052, not 2048.
    tail = (tail + 3) & ~size_t(3);
    ASSERT_LT(tail, b.size()) << "the payload ends in padding";
    // Turns a file offset into a guest address by dropping the header: offset 0x1900 gives
    // 0x80040000 + 0x1100 = 0x80041100.
    const uint32_t bss = 0x80040000 + uint32_t(tail - 2048);
    put32(b, 0x28, bss);
    put32(b, 0x2C, 4);
    std::string error;
    EXPECT_TRUE(parse(b, error)) << error;

    // Every byte from the area's start to the payload's end counts, even past the area's end.
    b.back() = 1;
    EXPECT_FALSE(parse(b, error));
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning of the message and leaves the rest open.
    EXPECT_EQ(
        error.rfind(fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps", bss, bss + 4), 0), 0u)
        << error;

    // No size means no area, wherever it claims to start.
    put32(b, 0x28, 0x80000000);
    // The last payload byte is still 1 here and in the next check, so both pass because the
    // payload is not compared, not because it is zero.
    put32(b, 0x2C, 0);
    EXPECT_TRUE(parse(b, error)) << error;
    // An area past the payload is never checked against it.
    put32(b, 0x28, 0x80040000 + uint32_t(b.size() - 2048));
    // The area starts exactly at the payload's end, which already counts as past it.
    put32(b, 0x2C, 0x1000);
    EXPECT_TRUE(parse(b, error)) << error;
}

// The payload can be changed after parsing, so validate compares it with the header again. Here it
// is one instruction short: 0x7FC is 2044 bytes against 2048.
TEST(PS1ExeReader, ValidateChecksThePayloadAgainstTheHeader) {
    std::string error;
    auto exe = parse(synthetic_exe(0x80010000, 0x80010000, 0x800), error);
    ASSERT_TRUE(exe);
    exe->code.resize(0x7FC);
    EXPECT_FALSE(exe->validate(error));
    EXPECT_EQ(error, "Code data size mismatch: header specifies 2048 bytes, got 2044");
}

class PS1ExeFile : public TempDirTest {};

// An absent path and a folder give the same message. The length limits are 2052 bytes, a header
// plus one instruction, and 2048 + 0x200000 = 2099200 bytes, a header plus all of RAM. The
// full-size file must still parse, and a single added byte must not.
TEST_F(PS1ExeFile, ParseFileChecksTheFileBeforeReadingIt) {
    std::string error;
    EXPECT_FALSE(PS1ExeParser::parse_file(dir() / "absent.exe", error));
    EXPECT_EQ(error, "Failed to open file: " + (dir() / "absent.exe").string());
    EXPECT_FALSE(PS1ExeParser::parse_file(dir(), error));
    EXPECT_EQ(error, "Failed to open file: " + dir().string());

    write_file("short.exe", std::string(2051, '\0'));
    EXPECT_FALSE(PS1ExeParser::parse_file(dir() / "short.exe", error));
    EXPECT_EQ(error, "File too small: 2051 bytes (minimum 2052 bytes)");

    // Longer than a header and the whole of RAM: refused before it is read.
    const Bytes big = synthetic_exe(0x80000000, 0x80000000, 0x200000);
    write_file("full.exe", std::string(big.begin(), big.end()));
    EXPECT_TRUE(PS1ExeParser::parse_file(dir() / "full.exe", error)) << error;
    write_file("huge.exe", std::string(big.begin(), big.end()) + '\0');
    EXPECT_FALSE(PS1ExeParser::parse_file(dir() / "huge.exe", error));
    EXPECT_EQ(error, "File too large: 2099201 bytes (maximum 2099200 bytes)");

    const auto real = PS1ExeParser::parse_file(CORVANE_GUEST_DIR "/config_boot.exe", error);
    ASSERT_TRUE(real) << error;
    EXPECT_EQ(real->header.t_addr, 0x80040000u);
}

// The bound may equal the payload size, equal it rounded up to 4 KiB, or cut it at a page
// boundary. For 0x2800 bytes the rounded size is 0x3000, which is accepted but leaves the payload
// at 0x2800. A refused bound changes neither the header nor the code.
TEST(StaticAnalysisBound, AcceptsCanonicalSizesAndPageAlignedTruncations) {
    // Several sizes break more than one rule, so the messages also fix the order of the checks.
    // 0x400 is not page-aligned, but the excluded entry at offset 0x800 is reported. 0x80000000
    // exceeds the payload too, but the end of RAM is reported, although 0x80010000 + 0x80000000
    // would wrap to 0x10000 in 32 bits.
    const struct {
        uint32_t size;
        bool ok;
        uint32_t t_size_after;
        const char* message;
    } cases[] = {
        {0x3000, true, 0x2800, ""},
        {0x2800, true, 0x2800, ""},
        {0x2000, true, 0x2000, ""},
        {0x1000, true, 0x1000, ""},
        {0x4000, false, 0x2800,
         "game.text_size 0x4000 exceeds PS-X EXE size 0x2800 and is not its canonical "
         "page-rounded reservation"},
        {0x2400, false, 0x2800, "truncated game.text_size 0x2400 must be 4 KiB page-aligned"},
        {0, false, 0x2800, "game.text_size must be nonzero"},
        {0x2002, false, 0x2800, "game.text_size 0x2002 is not instruction-aligned"},
        {0x80000000, false, 0x2800, "game.text_size 0x80000000 extends past PS1 RAM"},
        {0x400, false, 0x2800, "game.text_size 0x400 excludes entry_pc 0x80010800"},
    };
    for (const auto& c : cases) {
        std::string error;
        // Parsed anew for each size, because an accepted bound shortens the executable in place.
        auto exe = parse(synthetic_exe(0x80010000, 0x80010800, 0x2800), error);
        ASSERT_TRUE(exe);
        error.clear();
        EXPECT_EQ(Corvane::apply_static_analysis_bound(*exe, c.size, error), c.ok) << c.size;
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(exe->header.t_size, c.t_size_after);
        EXPECT_EQ(exe->code.size(), c.t_size_after);
    }
}

// An entry below the load address parses with only a warning, but no bound can include it, not
// even the full payload size.
TEST(StaticAnalysisBound, RefusesEntriesBeforeTheCodeAndMismatchedPayloads) {
    std::string error;
    auto exe = parse(synthetic_exe(0x80010000, 0x80001000, 0x2800), error);
    ASSERT_TRUE(exe);
    EXPECT_FALSE(Corvane::apply_static_analysis_bound(*exe, 0x2800, error));
    EXPECT_EQ(error, "game.text_size 0x2800 excludes entry_pc 0x80001000");

    exe = parse(synthetic_exe(0x80010000, 0x80010000, 0x2800), error);
    ASSERT_TRUE(exe);
    // The bound of 0x1000 would fit both the 0x2000 bytes left and the header's 0x2800, so the
    // refusal comes from their disagreement alone.
    exe->code.resize(0x2000);
    EXPECT_FALSE(Corvane::apply_static_analysis_bound(*exe, 0x1000, error));
    EXPECT_EQ(error, "cannot apply analysis bound: EXE payload is 8192 bytes, header is 10240");
}

} // namespace
