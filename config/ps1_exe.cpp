/*
 * Decodes a PS-X EXE image into a header and payload, and refuses one whose sizes or addresses do
 * not fit main RAM. Control runs from parse_file, which bounds the length before reading, to
 * parse_buffer, which decodes and checks the header, demands an exact total length, copies the
 * payload and ends with validate. A refusal returns nothing or false with the reason in the
 * caller's error text. The static analysis bound works afterwards on an executable that was
 * already parsed.
 */
#include "config/ps1_exe.h"
#include "platform/byte_order.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

namespace Corvane {
namespace {

// Header words that hold a physical RAM offset (1..0x1FFFFF) mean the same place seen through
// KSEG0; some packers write them that way.
uint32_t promote(uint32_t word) {
    // Word 0x00010000 becomes 0x80010000. Zero stays zero, so an unset field does not turn into an
    // address, and words from 0x200000 upwards are left as they are.
    return (word >= 1 && word < kPs1RamSize) ? word | 0x80000000u : word;
}

// Reads 2048 bytes with no bounds check, so the caller must have tested the buffer's size first.
PS1ExeHeader decode_header(const uint8_t* bytes) {
    PS1ExeHeader h{};
    std::memcpy(h.magic, bytes, sizeof h.magic);
    uint32_t* words[] = {&h.zero[0],     &h.zero[1],    &h.pc0,      &h.gp0,         &h.t_addr,
                         &h.t_size,      &h.d_addr,     &h.d_size,   &h.b_addr,      &h.b_size,
                         &h.s_addr,      &h.s_size,     &h.saved_sp, &h.reserved[0], &h.reserved[1],
                         &h.reserved[2], &h.reserved[3]};
    // The words follow the 8-byte magic, and the array lists them in file order. Seventeen words
    // of 4 bytes run from 0x08 to 0x4C, where the marker begins, so adding or moving an entry
    // shifts every later field.
    size_t offset = 0x08;
    for (uint32_t* w : words) {
        *w = byte_order::load_le32(bytes + offset);
        offset += 4;
    }
    std::memcpy(h.marker, bytes + 0x4C, sizeof h.marker);
    for (uint32_t* w : {&h.pc0, &h.gp0, &h.t_addr, &h.b_addr, &h.s_addr, &h.s_size, &h.saved_sp})
        *w = promote(*w);
    return h;
}

bool in_kseg0(uint32_t address) {
    return address >= 0x80000000u && address <= 0x9FFFFFFFu;
}

} // namespace

bool PS1ExeParser::validate_header(const PS1ExeHeader& h, std::string& error) {
    if (std::memcmp(h.magic, "PS-X EXE", 8) != 0) {
        error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{:.8s}'",
                            std::string(h.magic, 8));
        return false;
    }
    if (!in_kseg0(h.t_addr)) {
        error = fmt::format(
            "Invalid load address 0x{:08X}. Must be in KSEG0 (0x80000000-0x9FFFFFFF)", h.t_addr);
        return false;
    }
    if (h.t_size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (h.t_size > kPs1RamSize) {
        error =
            fmt::format("Suspicious file size: {} bytes (> 2MB). PS1 only has 2MB RAM", h.t_size);
        return false;
    }
    // This 32-bit sum cannot wrap: the address is at most 0x9FFFFFFF and the size at most 0x200000
    // once the tests above have passed. An image that ends exactly at 0x80200000 is accepted.
    const uint32_t end = h.t_addr + h.t_size;
    if (end > kPs1RamEndKseg0) {
        error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x80200000)",
                            h.t_addr, end);
        return false;
    }
    if (!in_kseg0(h.pc0)) {
        error = fmt::format("Invalid entry point 0x{:08X}. Must be in KSEG0", h.pc0);
        return false;
    }
    // This fills the error text but still accepts the header, so callers must judge by the return
    // value and not by whether the text is empty.
    if (h.pc0 < h.t_addr || h.pc0 >= end)
        error = fmt::format("Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, "
                            "0x{:08X}). This may indicate overlay-based loading.",
                            h.pc0, h.t_addr, end);
    return true;
}

bool PS1Executable::validate(std::string& error) const {
    if (!PS1ExeParser::validate_header(header, error)) return false;
    // The scan below indexes the payload by its distance from the load address, which only makes
    // sense when the payload has the length the header gives.
    if (code.size() != header.t_size) {
        error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}",
                            header.t_size, code.size());
        return false;
    }
    const uint32_t start = header.t_addr, end = header.t_addr + header.t_size;
    const uint32_t bss = header.b_addr, bss_end = header.b_addr + header.b_size;
    // An area that starts at or after the end of the payload cannot overlap it. With 0x1000 bytes
    // loaded at 0x80010000, an area at 0x80011000 passes here without a scan.
    if (header.b_size == 0 || bss >= end) return true;
    if (bss < start) {
        error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, "
                            "0x{:08X})",
                            bss, bss_end, start, end);
        return false;
    }
    // The kernel zero-fills the area over what was loaded, so anything non-zero there would be
    // wiped: the payload's tail from the area's start must already be zero.
    for (size_t i = bss - start; i < code.size(); ++i) {
        if (code[i] != 0) {
            error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data "
                                "[0x{:08X}, 0x{:08X})",
                                bss, bss_end, start, end);
            return false;
        }
    }
    return true;
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t>& buffer,
                                                        std::string& error) {
    if (buffer.size() < kPs1ExeMinimumSize) {
        error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", buffer.size());
        return std::nullopt;
    }
    PS1Executable exe;
    exe.header = decode_header(buffer.data());
    if (!validate_header(exe.header, error)) return std::nullopt;
    // The match must be exact, so trailing bytes are refused as well as missing ones: a payload
    // size of 0x1000 needs a buffer of 2048 + 4096 = 6144 bytes.
    const uint64_t expected = uint64_t(kPs1ExeHeaderSize) + exe.header.t_size;
    if (buffer.size() != expected) {
        error =
            fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                        expected, exe.header.t_size, buffer.size());
        return std::nullopt;
    }
    exe.code.assign(buffer.begin() + kPs1ExeHeaderSize, buffer.end());
    if (!exe.validate(error)) return std::nullopt;
    return exe;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& path,
                                                      std::string& error) {
    std::error_code ec;
    // Some platforms let a folder be opened as a stream, so it is refused by name here. If the
    // query itself fails, the result is false and the open below decides.
    if (std::filesystem::is_directory(path, ec)) {
        error = fmt::format("Failed to open file: {}", path.string());
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = fmt::format("Failed to open file: {}", path.string());
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    // A failed seek or position query gives -1, which must be caught before the casts to unsigned
    // below turn it into a huge length.
    const std::streamoff length = in.tellg();
    if (length < 0) {
        error = "Failed to read file";
        return std::nullopt;
    }
    if (static_cast<uint64_t>(length) < kPs1ExeMinimumSize) {
        error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", length);
        return std::nullopt;
    }
    // No valid executable is longer than its header and a full RAM image; anything longer is
    // refused before a byte of it is buffered.
    constexpr uint64_t kMaximum = kPs1ExeHeaderSize + kPs1RamSize;
    if (static_cast<uint64_t>(length) > kMaximum) {
        error = fmt::format("File too large: {} bytes (maximum {} bytes)", length, kMaximum);
        return std::nullopt;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(length));
    in.seekg(0, std::ios::beg);
    if (!in.read(reinterpret_cast<char*>(buffer.data()), length)) {
        error = "Failed to read file";
        return std::nullopt;
    }
    return parse_buffer(buffer, error);
}

// Accepts three kinds of size. With a header size of 0x1234, 0x1234 itself and the rounded 0x2000
// pass and leave the executable alone, while 0x1000 cuts it. Every failure returns before the
// executable is changed.
bool apply_static_analysis_bound(PS1Executable& exe, uint32_t size, std::string& error) {
    const PS1ExeHeader& h = exe.header;
    if (size == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (size % 4 != 0) {
        error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", size);
        return false;
    }
    if (uint64_t(h.t_addr) + size > kPs1RamEndKseg0) {
        error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", size);
        return false;
    }
    // Only bytes the file really supplies count as covered. A size rounded up past the payload
    // therefore cannot make an entry point in the padding acceptable.
    const uint64_t covered_end = uint64_t(h.t_addr) + std::min(size, h.t_size);
    if (h.pc0 < h.t_addr || h.pc0 >= covered_end) {
        error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", size, h.pc0);
        return false;
    }
    if (size > h.t_size) {
        // Rounds up to the next 4 KiB: 0x1234 + 0xFFF = 0x2233, and clearing the low 12 bits gives
        // 0x2000. No other size above the header's is accepted.
        const uint64_t page_rounded = (uint64_t(h.t_size) + 0xFFF) & ~uint64_t(0xFFF);
        if (size == page_rounded) return true;
        error = fmt::format("game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its "
                            "canonical page-rounded reservation",
                            size, h.t_size);
        return false;
    }
    if (size == h.t_size) return true;
    if (size % 0x1000 != 0) {
        error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", size);
        return false;
    }
    // If the payload were shorter than the header says, the resize below could grow it with zeros
    // instead of cutting it.
    if (exe.code.size() != h.t_size) {
        error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}",
                            exe.code.size(), h.t_size);
        return false;
    }
    // Header and payload shrink together, because validate demands that the two sizes agree.
    exe.header.t_size = size;
    exe.code.resize(size);
    return true;
}

} // namespace Corvane
