#pragma once
// Reader of PS-X EXE files: the 2048-byte header and the payload the console's kernel copies
// into RAM. Checks that the image is well formed and fits the 2 MiB of main RAM.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Corvane {

// The header as stored in the file (every word little-endian), after address promotion.
struct PS1ExeHeader {
    char magic[8]; // "PS-X EXE"
    uint32_t zero[2];
    uint32_t pc0; // entry point
    uint32_t gp0;
    uint32_t t_addr; // load address of the payload
    uint32_t t_size; // payload size in bytes
    uint32_t d_addr;
    uint32_t d_size;
    uint32_t b_addr; // zero-filled area
    uint32_t b_size;
    uint32_t s_addr; // stack base
    uint32_t s_size;
    uint32_t saved_sp; // first reserved word; the project loader's stack base
    uint32_t reserved[4];
    uint8_t marker[0x800 - 0x4C];
};
static_assert(sizeof(PS1ExeHeader) == 2048, "PS-X EXE header is one 2 KiB sector");

constexpr size_t kPs1ExeHeaderSize = 2048;
constexpr size_t kPs1ExeMinimumSize = kPs1ExeHeaderSize + 4;
constexpr uint32_t kPs1RamSize = 0x200000;
constexpr uint32_t kPs1RamEndKseg0 = 0x80200000;

struct PS1Executable {
    PS1ExeHeader header{};
    std::vector<uint8_t> code;

    // The header checks again, then the payload size and the zero-filled area.
    bool validate(std::string& error) const;
};

class PS1ExeParser {
  public:
    // Reads the whole file (refusing one longer than a full-RAM image) and parses it.
    static std::optional<PS1Executable> parse_file(const std::filesystem::path& path,
                                                   std::string& error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t>& buffer,
                                                     std::string& error);
    // On success may still leave a warning (entry point outside the loaded range) in `error`.
    static bool validate_header(const PS1ExeHeader& header, std::string& error);
};

// Checks a code size found by static analysis against the executable; a page-aligned truncation
// shortens the executable to it.
bool apply_static_analysis_bound(PS1Executable& exe, uint32_t text_size, std::string& error);

} // namespace Corvane
