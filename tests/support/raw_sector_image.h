#pragma once
// A cooked 2,048-byte-sector image rewritten as raw 2,352-byte sectors: sync, a header with the
// sector's address and mode, then the user data where that mode keeps it (no EDC/ECC).
#include <cstdint>
#include <string>

// Mode 1, as a computer's CD-ROM holds its data (and a MODE1/2352 BIN): the data at 16.
// Mode 2 Form 1, as a console disc holds it: a subheader twice, the data at 24.
inline std::string raw_sector_image(const std::string& cooked, int mode) {
    std::string raw;
    for (size_t at = 0, lba = 0; at < cooked.size(); at += 2048, ++lba) {
        std::string sector(2352, '\0');
        sector.replace(1, 10, std::string(10, '\xFF'));
        const uint32_t a = uint32_t(lba) + 150;
        const uint32_t msf[3] = {a / 4500, a / 75 % 60, a % 75};
        for (int i = 0; i < 3; ++i)
            sector[12 + i] = char((msf[i] / 10) << 4 | (msf[i] % 10));
        sector[15] = char(mode);
        if (mode == 2) sector[18] = sector[22] = 0x08; // submode: data
        sector.replace(mode == 2 ? 24 : 16, 2048, cooked.substr(at, 2048));
        raw += sector;
    }
    return raw;
}
