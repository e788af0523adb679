// PS-X EXE files: parse, validate and bound by a static-analysis size.
#include "config/ps1_exe.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::string error;
    auto exe = Corvane::PS1ExeParser::parse_buffer(bytes, error);
    if (!exe) return 0;
    (void)exe->validate(error);
    // The last four bytes, if any, stand for a size found by analysis.
    uint32_t text_size = 0x800;
    if (size >= 4)
        text_size = uint32_t(data[size - 4]) | uint32_t(data[size - 3]) << 8 |
                    uint32_t(data[size - 2]) << 16 | uint32_t(data[size - 1]) << 24;
    (void)Corvane::apply_static_analysis_bound(*exe, text_size, error);
    return 0;
}
