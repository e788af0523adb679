#pragma once
// The CRC test ROM (tests/guest/crcrom): where its reset leaves the bitwise CRC-32's result, the
// routine's entry and the buffer it reads, and the routine as the large ROM's machine calls it
// through the ROM's own unit.
#include "tests/generated/bigbios/bigbios_machine.h"

#include <string>

extern "C" const PsxBiosBackend CrcROM_psx_bios_backend;

constexpr uint32_t kCrcRomResults = 0x18000;
constexpr uint32_t kCrcRomResult = kCrcRomResults, kCrcRomEntry = kCrcRomResults + 4,
                   kCrcRomBuffer = kCrcRomResults + 8, kCrcRomBufferBytes = kCrcRomResults + 12;
constexpr RomRoutine kCrcRomRoutine{&CrcROM_psx_bios_backend, kCrcRomEntry};

inline std::string crcrom_image_path(const char* guest_dir) {
    return std::string(guest_dir) + "/crcrom.bin";
}
