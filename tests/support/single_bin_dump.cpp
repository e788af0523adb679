#include "tests/support/single_bin_dump.h"

#include "tests/support/temp_dir.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

char bcd(size_t v) {
    return char(((v / 10) << 4) | (v % 10));
}

bool write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

bool write_single_bin_dump(const fs::path& iso, const fs::path& cue) {
    const std::string cooked = read_file_bytes(iso);
    if (cooked.empty() || cooked.size() % 2048 != 0) return false;
    const size_t data_sectors = cooked.size() / 2048;
    std::string bin;
    for (size_t lba = 0; lba < data_sectors; ++lba) {
        std::string raw(2352, '\0');
        for (size_t i = 1; i <= 10; ++i)
            raw[i] = char(0xFF);
        const size_t at = lba + 150;
        raw[12] = bcd(at / 4500);
        raw[13] = bcd(at / 75 % 60);
        raw[14] = bcd(at % 75);
        raw[15] = 2;              // Mode 2
        raw[18] = raw[22] = 0x08; // Form 1 data
        raw.replace(24, 2048, cooked, lba * 2048, 2048);
        bin += raw;
    }
    for (size_t i = 0; i < 150 * 2352 / 2; ++i) {
        const uint16_t sample = uint16_t((i * 97) & 0x3FFF);
        bin += char(sample & 0xFF);
        bin += char(sample >> 8);
    }
    fs::path bin_path = cue;
    bin_path.replace_extension(".bin");
    char msf[40];
    std::snprintf(msf, sizeof msf, "%02zu:%02zu:%02zu", data_sectors / 4500, data_sectors / 75 % 60,
                  data_sectors % 75);
    return write_bytes(bin_path, bin) &&
           write_bytes(cue, "FILE \"" + bin_path.filename().string() +
                                "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                "  TRACK 02 AUDIO\n    INDEX 01 " +
                                msf + "\n");
}
